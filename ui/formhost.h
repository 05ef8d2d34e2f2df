#pragma once
// The window placement record and the stored properties, read from and written to Qt widgets.

#include "settings/formstorage.h"

namespace ost {

class TForm1;

class TQtFormHost : public IFormHost {
public:
    explicit TQtFormHost(TForm1& form) : form_(form) {}
    TWindowPlacement GetPlacement() const override;
    void SetNormalRect(int left, int top, int right, int bottom) override;
    void SetWindowState(TWindowState state) override;
    void PostMinimizeApplication() override;
    bool ApplicationMinimized() const override;
    int PixelsPerInch() const override;
    std::pair<int, int> ScreenSize() const override;
    bool GetText(const std::string& prop, std::string& text) const override;
    void SetText(const std::string& prop, const std::string& text) override;
    bool GetStrings(const std::string& prop, std::vector<std::string>& items) const override;
    void SetStrings(const std::string& prop, const std::vector<std::string>& items) override;

private:
    TForm1& form_;
};

}  // namespace ost
