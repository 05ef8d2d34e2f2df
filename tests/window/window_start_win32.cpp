// What the start tests ask Windows itself: the icon in a program's resources, and whether the
// window's settings key is there. Apart from the tests, whose window headers windows.h would upset.

#include <windows.h>

#include <set>

namespace ost::test {

// The sizes of the pictures of the program's icon, as Explorer finds them: the entries of its
// icon group (14 bytes each after a 6-byte head, each beginning with its width and height, 0 for
// 256).
std::set<int> ResourceIconSizes(const wchar_t* program) {
    std::set<int> sizes;
    HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return sizes;
    if (HRSRC group = FindResourceW(module, L"IDI_ICON1", MAKEINTRESOURCEW(14))) {  // RT_GROUP_ICON
        const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, group)));
        const DWORD size = SizeofResource(module, group);
        const DWORD count = size >= 6 ? bytes[4] | (bytes[5] << 8) : 0;
        for (DWORD i = 0; i < count && 6 + (i + 1) * 14 <= size; ++i) {
            const unsigned char* entry = bytes + 6 + i * 14;
            if (entry[0] == entry[1]) sizes.insert(entry[0] == 0 ? 256 : entry[0]);
        }
    }
    FreeLibrary(module);
    return sizes;
}

// The prefix outlives the test run: a key an earlier run's window left goes first.
void ForgetSettingsKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ostrevin");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\ostrevin");
}

bool SettingsKeyThere() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\ostrevin", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace ost::test
