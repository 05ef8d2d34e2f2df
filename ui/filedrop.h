#pragma once
// Makes one control take files dropped from the desktop: on each drop `Files` holds the full
// path of every dropped item in the order given, and `OnDrop` fires once.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace ost {

class TFileDrop : public QObject {
    Q_OBJECT
public:
    explicit TFileDrop(QObject* parent = nullptr) : QObject(parent) {}

    void SetDropControl(QWidget* control);
    QWidget* DropControl() const { return control_; }
    void SetEnableDrop(bool enable);
    bool EnableDrop() const { return enabled_; }

    std::vector<std::string> Files;
    int FileCount = 0;
    std::function<void()> OnDrop;
    // The drop's "text/uri-list" as it came. With `ReadPaths` off, `Files` stays empty and the
    // list is left to be read elsewhere: tens of thousands of names are not parsed on the
    // window's thread.
    std::string UriList;
    bool ReadPaths = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Target() const;
    void Apply();

    QPointer<QWidget> control_;
    bool enabled_ = false;
};

}  // namespace ost
