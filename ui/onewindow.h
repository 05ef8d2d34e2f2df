#pragma once
// One window for the user: later starts of the window hand their file names to this one, which
// adds them as a drop adds them and comes to the front.

#include <QObject>
#include <QStringList>
#include <memory>
#include <string>
#include <thread>

#include "common/platform.h"
#include "settings/store.h"

namespace ost {

class TForm1;

// The channel's name for the window started from `programPath`: the starts of one program share
// one window, as they share one settings key; a portable copy (whose settings are the file
// `portable`) has its own.
std::string OneWindowName(const std::string& programPath, const std::string& portable = PortableSettingsInUse());

// The names as a drop on the list gives them (absolute file URLs, one a line), so that folders
// are opened as a drop opens them.
std::string UriListOf(const QStringList& names);

class TOneWindow : public QObject {
    Q_OBJECT
public:
    TOneWindow(TForm1& form, std::unique_ptr<sys::WindowChannel> channel);
    ~TOneWindow() override;

private:
    TForm1& form_;
    std::unique_ptr<sys::WindowChannel> channel_;
    std::thread listening_;
};

}  // namespace ost
