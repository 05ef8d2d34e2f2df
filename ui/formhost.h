#pragma once
// The window placement record and the stored properties, read from and written to Qt widgets.

#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

#include "jobs/vcfs.h"
#include "settings/formstorage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

namespace ost {

// A control property the settings keep: its stored name and the control that holds it.
struct TStoredProperty {
    const char* name;  // "Control.Property"
    QLineEdit* text = nullptr;
    QListWidget* items = nullptr;
    QString* value = nullptr;  // a text the window keeps without a control
    QSpinBox* number = nullptr;
    QPlainTextEdit* lines = nullptr;  // its lines as a list; blank ones are not kept
    QCheckBox* check = nullptr;       // kept as "1" or "0"
    QComboBox* choice = nullptr;      // kept as the index of its item
    // A list a control of the program's own keeps, read and written through it.
    std::function<std::vector<std::string>()> getItems = nullptr;
    std::function<void(const std::vector<std::string>&)> setItems = nullptr;
};

// The settings-source rows, read and written on the live list box.
class TListBoxRows : public ISourceRows {
public:
    explicit TListBoxRows(QListWidget* list) : list_(list) {}
    int Count() const override;
    std::string Row(int i) const override;
    void SetRow(int i, const std::string& text) override;

private:
    QListWidget* list_;
};

// The log on its memo: a line appended at the end, the page not brought forward.
class TMemoLog : public ILog {
public:
    explicit TMemoLog(QPlainTextEdit* memo) : memo_(memo) {}
    void Clear() override;
    void LogLine(const std::string& line) override;

private:
    QPlainTextEdit* memo_;
};

// The window as the form storage sees it: its placement and the stored properties.
class TQtFormHost : public IFormHost {
public:
    TQtFormHost(QMainWindow& form, std::vector<TStoredProperty> stored) : form_(form), stored_(std::move(stored)) {}
    const std::vector<TStoredProperty>& StoredProperties() const { return stored_; }
    TWindowPlacement GetPlacement() const override;
    void SetNormalRect(int left, int top, int right, int bottom) override;
    void SetWindowState(TWindowState state) override;
    void PostMinimizeApplication() override;
    bool ApplicationMinimized() const override;
    int PixelsPerInch() const override;
    std::pair<int, int> ScreenSize() const override;
    bool FitsOnScreen(int left, int top, int right, int bottom) const override;
    bool GetText(const std::string& prop, std::string& text) const override;
    void SetText(const std::string& prop, const std::string& text) override;
    bool GetStrings(const std::string& prop, std::vector<std::string>& items) const override;
    void SetStrings(const std::string& prop, const std::vector<std::string>& items) override;

private:
    const TStoredProperty* Stored(const std::string& prop) const;
    QLineEdit* TextControl(const std::string& prop) const;
    QListWidget* ListControl(const std::string& prop) const;

    QMainWindow& form_;
    std::vector<TStoredProperty> stored_;
};

}  // namespace ost
