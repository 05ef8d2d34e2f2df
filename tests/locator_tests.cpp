// Finding VirtualDub in the shell's record of programs run.

#include "settings_common.h"

TEST(Locator, Cases) {
    // Starts with a line break to set the section apart from what precedes it, and ends with one
    // so that value lines can be appended directly. Value lines double their backslashes, as the
    // .reg format requires, which takes four in a C++ literal.
    const std::string key = "\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache]\r\n";
    // Value names under this key carry a suffix: the expected program path is the name without
    // ".FriendlyAppName", while the ".ApplicationCompany" entry is passed over although its data
    // is the same.
    const std::string vista =
        "\r\n[HKEY_CURRENT_USER\\Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
        "Shell\\MuiCache]\r\n";
    struct Case {
        const char* name;
        std::string body;
        std::string result;  // "program|jobs", "none" or "!error"
    };
    // The jobs path swaps the extension of the last path component: "c:\a\vd.exe" gives
    // "c:\a\vd.jobs". In "c:\v.d\vdub" the dot belongs to the folder, so ".jobs" is appended
    // instead.
    const Case cases[] = {
        {"plain", key + "\"c:\\\\program files\\\\virtualdub\\\\virtualdub.exe\"=\"VirtualDub\"\r\n",
         "c:\\program files\\virtualdub\\virtualdub.exe|c:\\program files\\virtualdub\\virtualdub.jobs"},
        {"first match wins", key + "\"c:\\\\a\\\\vd.exe\"=\"VirtualDub\"\r\n\"c:\\\\b\\\\vd.exe\"=\"VirtualDub\"\r\n",
         "c:\\a\\vd.exe|c:\\a\\vd.jobs"},
        {"case and trailing characters", key + "\"c:\\\\a.exe\"=\"virtualdub\"\r\n\"c:\\\\b.exe\"=\"VirtualDub \"\r\n",
         "none"},
        {"no dot, or a dot only in a folder", key + "\"c:\\\\v.d\\\\vdub\"=\"VirtualDub\"\r\n",
         "c:\\v.d\\vdub|c:\\v.d\\vdub.jobs"},
        {"expandable string",
         key + "\"c:\\\\x\\\\vd.exe\"=hex(2):56,00,69,00,72,00,74,00,75,00,61,00,6c,00,44,00,75,"
               "00,62,00,00,00\r\n",
         "c:\\x\\vd.exe|c:\\x\\vd.jobs"},
        {"empty values of other types passed over",
         key + "\"a\"=hex:\r\n\"b\"=\"\"\r\n\"c:\\\\vd.exe\"=\"VirtualDub\"\r\n", "c:\\vd.exe|c:\\vd.jobs"},
        {"another type before the match", key + "\"a\"=dword:00000001\r\n\"c:\\\\vd.exe\"=\"VirtualDub\"\r\n",
         "!Invalid data type for 'a'"},
        {"missing key", "\r\n[HKEY_CURRENT_USER\\Software]\r\n", "none"},
        {"the newer key where the old gives nothing",
         key + "\"c:\\\\a.exe\"=\"Other\"\r\n" + vista +
             "\"c:\\\\vd\\\\vd.exe.ApplicationCompany\"=\"VirtualDub\"\r\n"
             "\"c:\\\\vd\\\\VirtualDub.exe.FriendlyAppName\"=\"VirtualDub\"\r\n",
         "c:\\vd\\VirtualDub.exe|c:\\vd\\VirtualDub.jobs"},
        {"the old key first",
         key + "\"c:\\\\old.exe\"=\"VirtualDub\"\r\n" + vista + "\"c:\\\\new.exe.FriendlyAppName\"=\"VirtualDub\"\r\n",
         "c:\\old.exe|c:\\old.jobs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RegFileStore store(dir.Write("user.reg", kHead + c.body));
        // A thrown error comes back as "!" and its message and an empty result as "none", so a
        // failure can't pass for a search without a match.
        EXPECT_EQ(Outcome([&] {
                      auto found = FindVirtualDub(store);
                      return found ? found->programPath + "|" + found->jobsPath : std::string("none");
                  }),
                  c.result);
    }
}
