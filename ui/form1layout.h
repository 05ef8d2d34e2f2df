#pragma once
// The window's controls, built and named as the layout gives them, and nothing more: as a
// designer's generated form class does. The window derives from it, so its controls keep their
// names as members.

#include <vector>

class QAction;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QLayoutItem;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QStyledItemDelegate;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace ost {

class TFileDrop;
class TListView;
class TWatchFolders;

class TForm1Layout {
public:
    // Controls, under the names the rest of the program and the tests use.
    QStatusBar* StatusBar1;
    QFrame* Panel1;
    QPushButton* bAbout;
    QPushButton* bClear;
    QPushButton* bRemove;
    QLineEdit* editCodec;
    QPushButton* bsort;
    QLabel* filecount;
    QLabel* bytescount;
    QPushButton* MakeJobsFile;
    QPushButton* runTheBatch;
    QPushButton* bRetry;
    // While instances are kept: hold what waits ("Pause", then "Resume"), or end once the
    // running jobs are done.
    QPushButton* bPause;
    QPushButton* bStopAfter;
    // The video list's rows' context menu.
    QMenu* ListView1Menu;
    QAction* miRemoveFromList;  // the row, never the file
    QAction* miOpen;
    QAction* miRename;
    QAction* miTrash;  // as the Delete key
    QAction* miRetryFile;
    QTabWidget* PageControl1;
    QWidget* tsVideo;
    QLabel* Label3;
    QPushButton* bAddFiles;   // "Add files..." (Ctrl+O)
    QPushButton* bAddFolder;  // "Add folder..."
    TListView* ListView1;
    QWidget* tsLog;
    QPlainTextEdit* Memo1;
    QWidget* tsSettings;
    QLabel* Label4;
    QPushButton* bWiz;
    QPushButton* bAddSources;  // "Add sources..."
    QLabel* Label1;
    QListWidget* ListBox2;
    QLabel* Label6;
    QLineEdit* virtualdubjobs;
    QLabel* Label5;
    QLineEdit* vdubPath;
    // More than one VirtualDub.
    QLabel* Label7;
    QSpinBox* editInstances;  // "VirtualDub instances on this machine"
    QLabel* Label8;
    QLineEdit* sharedJobs;  // "Shared job list"
    QLabel* Label9;
    QPlainTextEdit* pathMap;  // "local folder = shared form", one per line
    // Where the outputs go and what is kept of them.
    QLabel* Label10;
    QLineEdit* outputFolder;     // "Output folder (optional)"
    QPushButton* bOutputFolder;  // "Browse..."
    QCheckBox* keepLastOnly;     // "Keep only the result"
    QCheckBox* skipDone;         // "Skip what is done"
    // What the end of a batch does: "Nothing", "Notify", "Run a command" (the command beside it).
    QLabel* Label11;
    QComboBox* whenDone;
    QLineEdit* doneCommand;
    TWatchFolders* WatchFolders1;  // "Watch folders", watched while the window is open
    TFileDrop* FileDrop1;
    TFileDrop* FileDrop2;
    // In the status bar while list work runs.
    QLabel* progressText = nullptr;
    QPushButton* stopButton = nullptr;
    // The run's summary, at the status bar's right end.
    QLabel* runSummary = nullptr;

protected:
    // Builds every control with its initial value on `window`.
    void SetupLayout(QMainWindow* window);
    // Sizes and places the controls for the window's face: after a change of it too.
    void FitToFont();
    bool laidOut_ = false;  // from the end of SetupLayout on

    // A row of a Settings column: a caption (or none) with its field below it, indented, and
    // `pitch` pixels of the designed face from the top of the row before. A field that does not
    // `grow` keeps its own width.
    void AddSetting(QVBoxLayout* column, QLabel* caption, QWidget* field, int pitch, bool grow = true);
    // The same with a row of fields, `fieldPitch` below the caption's top.
    void AddSetting(QVBoxLayout* column, QLabel* caption, QBoxLayout* field, int pitch, int fieldPitch);

private:
    // A gap of the Settings page: `pitch` pixels of the designed face from the top of `above`
    // to the top of what follows.
    struct Gap {
        QSpacerItem* item;
        int pitch;
        QLayoutItem* above;
        bool betweenRows;
    };
    std::vector<Gap> gaps_;
    std::vector<QBoxLayout*> indents_;  // each setting's field line, its indent first
    QScrollArea* settingsScroll_ = nullptr;
    QVBoxLayout* settingsPage_ = nullptr;
    QVBoxLayout* settingsLeft_ = nullptr;
    QVBoxLayout* settingsRight_ = nullptr;
    QSpacerItem* topGap_ = nullptr;     // between the page's text and "wiz"
    QSpacerItem* wizGap_ = nullptr;     // above "wiz"
    QSpacerItem* columnGap_ = nullptr;  // between the two columns
    QStyledItemDelegate* listRows_ = nullptr;
};

}  // namespace ost
