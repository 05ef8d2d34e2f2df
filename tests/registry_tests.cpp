// The registry itself as the store, on Windows (under Wine in the test run).

#include "settings_common.h"

#ifdef _WIN32
// The registry itself, as Windows (here: Wine) keeps it.
struct RegistryTest : testing::Test {
    // The process id keeps overlapping runs apart under this key. The two cache keys removed below
    // have fixed names, so they are shared between runs.
    const std::string root = "Software\\OstrevinTest" + std::to_string(GetCurrentProcessId());
    RegistryStore store;
    // Runs even after a failed ASSERT has ended a test early, so no key stays behind to upset a
    // later test that expects it missing.
    void TearDown() override {
        store.DeleteKey(root);
        store.DeleteKey(kMuiCacheKey);
        store.DeleteKey(kVistaMuiCacheKey);
    }
};

TEST_F(RegistryTest, KeysValuesAndTypes) {
    const std::string key = root + "\\Sect";
    EXPECT_FALSE(store.KeyExists(key));
    store.SetString(key, "Zeta", "z");
    store.SetString(key, "Alpha", "caf\xC3\xA9 \"quoted\"");
    store.SetString(key, "zeta", "z2");
    EXPECT_TRUE(store.KeyExists(key));
    Lines names = store.ValueNames(key);  // in the registry's own order
    std::sort(names.begin(), names.end());
    // "zeta" reached the value already there as "Zeta": names match without regard to case and the
    // first spelling stays, so three writes leave two names.
    EXPECT_EQ(names, (Lines{"Alpha", "Zeta"}));
    EXPECT_EQ(ReadString(store, key, "ZETA"), "z2");
    EXPECT_EQ(ReadString(store, key, "alpha"), "caf\xC3\xA9 \"quoted\"");
    EXPECT_EQ(ReadString(store, key, "missing"), "");
    HKEY k = nullptr;
    // Widening char by char is right only for ASCII, which this key is.
    const std::wstring wide(key.begin(), key.end());
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_WRITE, &k), ERROR_SUCCESS);
    const DWORD ten = 10;
    // The number goes in past the store, so that ReadString meets a type it refuses to turn into
    // text.
    RegSetValueExW(k, L"dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ten), sizeof ten);
    RegCloseKey(k);
    EXPECT_EQ(ErrorOf([&] { ReadString(store, key, "dword"); }), "Invalid data type for 'dword'");
    store.DeleteKey(root);
    EXPECT_FALSE(store.KeyExists(key));
    EXPECT_FALSE(store.KeyExists(root));
}

TEST_F(RegistryTest, SettingsRoundTripThroughTheRegistry) {
    FakeHost host;
    auto make = [&] {
        auto s = std::make_unique<TFormStorage>(
            store, host, "C:\\Programs\\OstrevinTest" + std::to_string(GetCurrentProcessId()) + ".exe");
        s->IniSection = "Ostrevin";
        s->StoredProps = {"ListBox2.Items", "virtualdubjobs.Text", "vdubPath.Text"};
        return s;
    };
    auto first = make();
    first->OnShow();
    host.items = {"C:\\a.vcf", "", "C:\\b.jobs"};
    host.jobs = "C:\\vd\\VirtualDub.jobs";
    first->OnClose();
    // A fresh host holds none of the values set above, so what the second storage shows must come
    // from the registry.
    host = FakeHost();
    auto second = make();
    second->OnShow();
    EXPECT_EQ(host.items, (Lines{"C:\\a.vcf", "", "C:\\b.jobs"}));
    EXPECT_EQ(host.jobs, "C:\\vd\\VirtualDub.jobs");
}

TEST_F(RegistryTest, WizReadsBothRecordsOfRunPrograms) {
    EXPECT_FALSE(FindVirtualDub(store).has_value());
    store.SetString(kVistaMuiCacheKey, "C:\\vd\\VirtualDub.exe.FriendlyAppName", "VirtualDub");
    auto found = FindVirtualDub(store);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->programPath, "C:\\vd\\VirtualDub.exe");
    store.SetString(kMuiCacheKey, "C:\\old\\VirtualDub.exe", "VirtualDub");
    // The newer key still holds its match, yet the older key is asked first and wins.
    EXPECT_EQ(FindVirtualDub(store)->jobsPath, "C:\\old\\VirtualDub.jobs");
}
#endif
