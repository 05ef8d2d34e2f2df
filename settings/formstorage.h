#pragma once
// Saves the window's placement and chosen control properties in the store when the window
// closes, and restores them when it is first shown.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "settings/store.h"

namespace ost {

// The window placement record, with the numbers Windows uses.
struct TWindowPlacement {
    int flags = 0;
    int showCmd = 1;  // 1 normal, 2 minimised, 3 maximised
    int minX = -1, minY = -1, maxX = -1, maxY = -1;
    int left = 0, top = 0, right = 0, bottom = 0;  // the normal (restored) rectangle
};

enum class TWindowState { Normal, Maximized };

// What the storage needs of the window and its controls.
class IFormHost {
public:
    virtual ~IFormHost() = default;
    virtual TWindowPlacement GetPlacement() const = 0;
    // Moves and sizes the window's normal rectangle.
    virtual void SetNormalRect(int left, int top, int right, int bottom) = 0;
    virtual void SetWindowState(TWindowState state) = 0;
    // Asks for the whole application to be minimised once the window is up.
    virtual void PostMinimizeApplication() = 0;
    virtual bool ApplicationMinimized() const = 0;
    virtual int PixelsPerInch() const = 0;
    virtual std::pair<int, int> ScreenSize() const = 0;
    // Whether the normal rectangle lies on one of the screens and fits its free area.
    virtual bool FitsOnScreen(int left, int top, int right, int bottom) const = 0;
    // A stored property by its "Control.Property" name; false when there is no such property.
    virtual bool GetText(const std::string& prop, std::string& text) const = 0;
    virtual void SetText(const std::string& prop, const std::string& text) = 0;
    virtual bool GetStrings(const std::string& prop, std::vector<std::string>& items) const = 0;
    virtual void SetStrings(const std::string& prop, const std::vector<std::string>& items) = 0;
};

class TFormStorage {
public:
    TFormStorage(IStore& store, IFormHost& host, std::string programPath);

    std::string IniSection;
    bool UseRegistry = true;
    std::vector<std::string> StoredProps;

    // "Software\" and the executable's file name without its last extension.
    const std::string& ApplicationKey() const { return appKey_; }
    std::string SettingsKey() const { return appKey_ + "\\" + IniSection; }

    void Restore();
    // The stored properties only, as Restore gives them, read without writing to the store and
    // without the window's placement (for use without a window).
    void RestoreProperties();
    // Does nothing unless a restore completed in this run. Throws the store's error, keeping
    // what was written before it.
    void Save(bool visible);
    bool RestoreCompleted() const { return restored_; }
    bool Saved() const { return saved_; }

    // The window's notifications: restore when shown, save at close, save at destruction when no
    // save has succeeded yet.
    void OnShow() { Restore(); }
    void OnClose() { Save(false); }
    void OnDestroy();

private:
    std::string ReadText(const std::string& key, const std::string& name, const std::string& def) const;
    int ReadInt(const std::string& key, const std::string& name, int def) const;
    void RestoreAll();
    void SaveAll(bool visible);
    void RestoreProperty(const std::string& prop);
    void SaveProperty(const std::string& prop);

    IStore& store_;
    IFormHost& host_;
    std::string appKey_;
    bool restored_ = false;
    bool saved_ = false;
};

// The program key name: the executable's file name without folder and last extension.
std::string ProgramKeyName(const std::string& executablePath);
// Characters with codes below 33 taken off both ends.
std::string TrimText(const std::string& text);
// A whole number as the runtime reads one; `def` when the text is not one.
int StrToIntDef(const std::string& text, int def);

}  // namespace ost
