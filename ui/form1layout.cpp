#include "ui/form1layout.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "batch/sharedrun.h"

#include "common/appinfo.h"
#include "ui/filedrop.h"
#include "ui/focusmark.h"
#include "ui/videomodel.h"
#include "ui/watchfolders.h"

namespace ost {

namespace {

// Rows of a fixed height, as the settings-source list's rows are.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

QPushButton* Button(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setAutoDefault(true);  // Enter presses a focused button, as Space does
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption, QPoint at) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(at);
    l->adjustSize();
    return l;
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* text, QRect geometry) {
    auto* e = new QLineEdit(QString::fromLatin1(text), parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    return e;
}

}  // namespace

void TForm1Layout::SetupLayout(QMainWindow* window) {
    window->setObjectName(QStringLiteral("Form1"));
    window->setWindowTitle(QString::fromUtf8(kAppTitle));
    // 8 points at 96 dpi: characters 11 pixels high, whatever the screen's dpi.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    window->setFont(font);
    window->move(186, 113);
    window->resize(936, 442);

    StatusBar1 = new QStatusBar(window);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(true);
    window->setStatusBar(StatusBar1);
    progressText = new QLabel(StatusBar1);
    progressText->setObjectName(QStringLiteral("progressText"));
    stopButton = new QPushButton(QStringLiteral("Stop"), StatusBar1);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setFixedHeight(17);
    stopButton->setAutoDefault(false);
    StatusBar1->addWidget(progressText);
    StatusBar1->addWidget(stopButton);
    runSummary = new QLabel(StatusBar1);
    runSummary->setObjectName(QStringLiteral("runSummary"));
    StatusBar1->addPermanentWidget(runSummary);
    // Steering a run, beside its summary while instances are kept: the panel has no room left
    // without growing the window's smallest size.
    for (QPushButton** b : {&bPause, &bStopAfter}) {
        *b = new QPushButton(StatusBar1);
        (*b)->setFixedHeight(17);
        (*b)->setAutoDefault(false);
        (*b)->hide();
        StatusBar1->addPermanentWidget(*b);
    }
    bPause->setObjectName(QStringLiteral("bPause"));
    bPause->setText(QStringLiteral("Pause"));
    bStopAfter->setObjectName(QStringLiteral("bStopAfter"));
    bStopAfter->setText(QStringLiteral("Stop after the running jobs"));
    progressText->hide();
    stopButton->hide();

    auto* central = new QWidget(window);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    window->setCentralWidget(central);

    Panel1 = new QFrame(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFixedWidth(197);
    bAbout = Button(Panel1, "bAbout", "About", {8, 40, 185, 33});
    bClear = Button(Panel1, "bClear", "Clear list", {8, 80, 185, 33});
    bRemove = Button(Panel1, "bRemove", "Remove files with codec:                  ", {8, 176, 185, 33});
    editCodec = Edit(Panel1, "editCodec", "vidsdivx", {136, 182, 54, 21});
    bsort = Button(Panel1, "bsort", "Sort and remove duplicates", {8, 216, 185, 33});
    filecount = Label(Panel1, "filecount", QStringLiteral("Files to process: "), {8, 264});
    bytescount = Label(Panel1, "bytescount", QStringLiteral("Bytes to process"), {8, 282});
    MakeJobsFile = Button(Panel1, "MakeJobsFile", "Make virtualdub.jobs", {8, 312, 185, 33});
    runTheBatch = Button(Panel1, "runTheBatch", "Run the batch", {8, 354, 185, 33});
    bRetry = Button(Panel1, "bRetry", "Retry failed", {8, 128, 185, 33});
    editCodec->raise();  // it lies over the right end of its button
    // Its words stand left of the edit whatever the font's width: the trailing spaces of the
    // caption only push them there where the font is narrow enough. Where the window's face is
    // wider than the designed one, the panel's buttons grow until the words clear the edit.
    bRemove->setStyleSheet(QStringLiteral("text-align: left; padding-left: 4px;"));
    const int words = bRemove->fontMetrics().horizontalAdvance(QStringLiteral("Remove files with codec:"));
    const int buttonWidth = std::max(bRemove->width(), 4 + words + 6 + editCodec->width() + 3);
    for (QPushButton* b : {bAbout, bClear, bRemove, bsort, MakeJobsFile, runTheBatch, bRetry})
        b->resize(buttonWidth, b->height());
    Panel1->setFixedWidth(Panel1->width() + buttonWidth - 185);
    editCodec->move(bRemove->x() + buttonWidth - 3 - editCodec->width(), editCodec->y());
    row->addWidget(Panel1);

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // On the tab bar alone: a style sheet on the whole control would give its pages Qt's own face.
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { height: 30px; }"));
    row->addWidget(PageControl1, 1);

    tsVideo = new QWidget(PageControl1);  // the window's face from the start
    tsVideo->setObjectName(QStringLiteral("tsVideo"));
    auto* videoLayout = new QVBoxLayout(tsVideo);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    videoLayout->setSpacing(0);
    Label3 = new QLabel(QStringLiteral("Drop video files here:"), tsVideo);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFixedHeight(13);
    ListView1 = new TListView(tsVideo);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setTextElideMode(Qt::ElideMiddle);                       // the extension stays in sight
    ListView1->setItemDelegateForColumn(4, new TEndElided(ListView1));  // a status reads from its start
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1Menu = new QMenu(ListView1);
    ListView1Menu->setObjectName(QStringLiteral("ListView1Menu"));
    const auto item = [this](const char* name, const char* caption) {
        QAction* a = ListView1Menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    miOpen = item("miOpen", "Open");
    miRename = item("miRename", "Rename...");
    miRetryFile = item("miRetryFile", "Retry this file");
    ListView1Menu->addSeparator();
    miRemoveFromList = item("miRemoveFromList", "Remove from list");
    miTrash = item("miTrash", "Move to trash");
    ListView1->setEditTriggers(QAbstractItemView::SelectedClicked);
    // Files come by drop, or through the desktop's file dialogs for those who cannot drag.
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 2, 2, 2);
    addRow->addWidget(Label3);
    addRow->addStretch(1);
    bAddFiles = new QPushButton(QStringLiteral("Add files..."), tsVideo);
    bAddFiles->setObjectName(QStringLiteral("bAddFiles"));
    bAddFiles->setAutoDefault(true);
    bAddFiles->setToolTip(QStringLiteral("Add video files (Ctrl+O)"));
    bAddFolder = new QPushButton(QStringLiteral("Add folder..."), tsVideo);
    bAddFolder->setObjectName(QStringLiteral("bAddFolder"));
    bAddFolder->setAutoDefault(true);
    addRow->addWidget(bAddFiles);
    addRow->addWidget(bAddFolder);
    videoLayout->addLayout(addRow);
    videoLayout->addWidget(ListView1, 1);
    new TFocusMark(ListView1);
    PageControl1->addTab(tsVideo, QStringLiteral("Video Files"));

    tsLog = new QWidget(PageControl1);  // the window's face from the start
    tsLog->setObjectName(QStringLiteral("tsLog"));
    auto* logLayout = new QVBoxLayout(tsLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(tsLog);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setTabChangesFocus(true);  // Tab moves on, as everywhere else in the window
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logLayout->addWidget(Memo1);
    PageControl1->addTab(tsLog, QStringLiteral("Log"));

    tsSettings = new QWidget(PageControl1);  // the window's face from the start
    tsSettings->setObjectName(QStringLiteral("tsSettings"));
    // The page's fields keep their places; a window narrower than all of them scrolls them.
    auto* settingsScroll = new QScrollArea(tsSettings);
    settingsScroll->setObjectName(QStringLiteral("settingsScroll"));
    settingsScroll->setFrameShape(QFrame::NoFrame);
    settingsScroll->setFocusPolicy(Qt::NoFocus);  // its fields take the focus, it scrolls to them
    auto* settingsLayout = new QVBoxLayout(tsSettings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->addWidget(settingsScroll);
    // Made inside the page from the start, so that its fields come after the tabs in creation
    // order, which is the keyboard's.
    auto* settings = new QWidget(settingsScroll->viewport());
    settings->setObjectName(QStringLiteral("settingsContent"));
    Label4 = Label(settings, "Label4",
                   QStringLiteral("I can read settings either from a vcf or directly from a jobs list.\r\n"
                                  "In case of a jobs list, all filters used will be queued.\r\n"
                                  "In case of vcf files, multiple files can be selected for multiple pass."),
                   {8, 8});
    bWiz = Button(settings, "bWiz", "wiz", {336, 24, 75, 25});
    bWiz->move(std::max(bWiz->x(), Label4->geometry().right() + 12), bWiz->y());  // clear of the text
    Label1 = Label(settings, "Label1",
                   QStringLiteral("VCF files / job list (INPUT : this is used to read settings from)"), {8, 82});
    ListBox2 = new QListWidget(settings);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    ListBox2->setGeometry(16, 96, 457, 97);
    ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox2->setUniformItemSizes(true);
    ListBox2->setItemDelegate(new FixedRowDelegate(13, ListBox2));
    ListBox2->addItem(QString::fromUtf8(kInitialSource));
    new TFocusMark(ListBox2);
    bAddSources = Button(settings, "bAddSources", "Add sources...", {16, ListBox2->geometry().bottom() + 6, 100, 25});
    Label6 = Label(settings, "Label6", QStringLiteral("Virtualdub jobs file (OUTPUT)"), {8, 250});
    virtualdubjobs = Edit(settings, "virtualdubjobs", kInitialJobList, {16, 264, 465, 21});
    Label5 = Label(settings, "Label5", QStringLiteral("Virtualdub path"), {8, 314});
    vdubPath = Edit(settings, "vdubPath", kInitialVirtualDub, {16, 328, 465, 21});
    // More than one VirtualDub, beside the rest: the page keeps the height it always had.
    Label7 = Label(settings, "Label7", QStringLiteral("VirtualDub instances on this machine"), {492, 82});
    editInstances = new QSpinBox(settings);
    editInstances->setObjectName(QStringLiteral("editInstances"));
    editInstances->setRange(1, MaxInstances());
    editInstances->setGeometry(500, 96, 64, 21);
    Label8 = Label(settings, "Label8", QStringLiteral("Shared job list (optional)"), {492, 130});
    sharedJobs = Edit(settings, "sharedJobs", "", {500, 144, 196, 21});
    // VirtualDub's shared mode holds where its instances exclude each other: on Windows through
    // the share, under Wine only within one wineserver.
    sharedJobs->setToolTip(QStringLiteral(
        "A job list that VirtualDub on other machines works too, on a share they all see: other machines "
        "join with VirtualDub on Windows over an SMB share. Under Wine every VirtualDub of one list runs "
        "under one wineserver (one machine, one user, one prefix: the instances above do that); give each "
        "Linux machine a list of its own"));
    editInstances->setToolTip(
        QStringLiteral("VirtualDub instances started here on the shared list; under Wine all of them run in "
                       "VirtualDub's one prefix"));
    Label9 = Label(settings, "Label9", QStringLiteral("Path map for other machines"), {492, 178});
    pathMap = new QPlainTextEdit(settings);
    pathMap->setObjectName(QStringLiteral("pathMap"));
    pathMap->setGeometry(500, 192, 196, 61);
    pathMap->setToolTip(
        QStringLiteral("One folder per line: the folder here = the same folder as every machine sees it"));
#ifdef _WIN32
    pathMap->setPlaceholderText(QStringLiteral("D:\\video = \\\\nas\\video"));
#else
    pathMap->setPlaceholderText(QStringLiteral("/srv/video = \\\\nas\\video"));
#endif
    pathMap->setTabChangesFocus(true);
    pathMap->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Where the outputs go, below the path map: the page keeps its height.
    Label10 = Label(settings, "Label10", QStringLiteral("Output folder (optional)"), {492, 266});
    outputFolder = Edit(settings, "outputFolder", "", {500, 280, 0, 21});
    outputFolder->setToolTip(QStringLiteral("Every pass writes its output here; when empty, beside its input"));
    bOutputFolder = Button(settings, "bOutputFolder", "Browse...", {0, 279, 0, 23});
    bOutputFolder->resize(std::max(64, bOutputFolder->sizeHint().width()), 23);
    bOutputFolder->move(pathMap->geometry().right() + 1 - bOutputFolder->width(), 279);
    outputFolder->resize(bOutputFolder->x() - 4 - outputFolder->x(), 21);
    keepLastOnly = new QCheckBox(QStringLiteral("Keep only the result"), settings);
    keepLastOnly->setObjectName(QStringLiteral("keepLastOnly"));
    keepLastOnly->setToolTip(
        QStringLiteral("Once a file's last pass is done, the outputs of its earlier passes are deleted"));
    keepLastOnly->adjustSize();
    keepLastOnly->move(500, 308);
    skipDone = new QCheckBox(QStringLiteral("Skip what is done"), settings);
    skipDone->setObjectName(QStringLiteral("skipDone"));
    skipDone->setToolTip(QStringLiteral("Make leaves out a file whose result is there already, newer than the file"));
    skipDone->setChecked(true);
    skipDone->adjustSize();
    skipDone->move(500, keepLastOnly->geometry().bottom() + 3);
    // What a batch's end does, on one row below VirtualDub's path.
    Label11 = Label(settings, "Label11", QStringLiteral("When done"), {8, 362});
    whenDone = new QComboBox(settings);
    whenDone->setObjectName(QStringLiteral("whenDone"));
    whenDone->addItems({QStringLiteral("Nothing"), QStringLiteral("Notify"), QStringLiteral("Run a command")});
    whenDone->setCurrentIndex(1);
    whenDone->setGeometry(16, 376, std::max(120, whenDone->sizeHint().width()), 21);
    doneCommand = Edit(settings, "doneCommand", "", {whenDone->geometry().right() + 5, 376, 0, 21});
    doneCommand->resize(vdubPath->geometry().right() + 1 - doneCommand->x(), 21);
    doneCommand->setToolTip(
        QStringLiteral("Run through the system's shell once the batch has ended, given the report of \"status "
                       "--json\" on its standard input"));
    doneCommand->setEnabled(false);  // while the choice is not "Run a command"
    // Below all of them, the width of the page.
    WatchFolders1 = new TWatchFolders(
        settings, QRect(8, std::max(doneCommand->geometry().bottom(), skipDone->geometry().bottom()) + 12,
                        pathMap->geometry().right() + 1 - 8, 78));
    settings->setFixedSize(pathMap->geometry().right() + 8, WatchFolders1->geometry().bottom() + 6);
    settingsScroll->setWidget(settings);
    PageControl1->addTab(tsSettings, QStringLiteral("Settings"));
    PageControl1->setCurrentIndex(0);

    // Keyboard order as the screen reads: the panel from top to bottom, then the pages' tabs
    // and each page's controls from top to bottom, left to right (Tab skips the hidden pages).
    // Qt moves a control that holds others (the tab control, a list, a text box) with its parts,
    // and where it finds them differs between versions: the tab control is moved first, whole,
    // and the chain then goes from its tab bar through every page's controls, so that no part
    // of it is left between the last control and the first.
    QWidget::setTabOrder(runTheBatch, PageControl1);
    const QList<QWidget*> order = {bAbout,
                                   bClear,
                                   bRetry,
                                   bRemove,
                                   editCodec,
                                   bsort,
                                   MakeJobsFile,
                                   runTheBatch,
                                   PageControl1->tabBar(),
                                   bAddFiles,
                                   bAddFolder,
                                   ListView1,
                                   Memo1,
                                   bWiz,
                                   ListBox2,
                                   bAddSources,
                                   virtualdubjobs,
                                   vdubPath,
                                   editInstances,
                                   sharedJobs,
                                   pathMap,
                                   outputFolder,
                                   bOutputFolder,
                                   keepLastOnly,
                                   skipDone,
                                   whenDone,
                                   doneCommand,
                                   WatchFolders1->lvWatchFolders,
                                   WatchFolders1->bAddWatchFolder,
                                   WatchFolders1->bRemoveWatchFolder};
    for (int i = 0; i + 1 < order.size(); ++i)
        if (order[i] != runTheBatch) QWidget::setTabOrder(order[i], order[i + 1]);

    // Nothing is cut off: the panel's last button and the settings page's last field stay whole.
    Panel1->setMinimumHeight(runTheBatch->geometry().bottom() + 8);
    PageControl1->setMinimumWidth(std::max(vdubPath->geometry().right(), bAddSources->geometry().right()) + 16);
    // At that size the page scrolls sideways to the fields on its right: room for that scroll bar.
    PageControl1->setMinimumHeight(settings->height() + 10 + PageControl1->tabBar()->sizeHint().height() +
                                   settingsScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent));

    FileDrop1 = new TFileDrop(window);
    FileDrop1->setObjectName(QStringLiteral("FileDrop1"));
    FileDrop1->SetDropControl(ListView1);
    FileDrop1->SetEnableDrop(true);
    FileDrop1->ReadPaths = false;  // the worker reads the names, as many as there are
    FileDrop2 = new TFileDrop(window);
    FileDrop2->setObjectName(QStringLiteral("FileDrop2"));
    FileDrop2->SetDropControl(ListBox2);
    FileDrop2->SetEnableDrop(true);
}

}  // namespace ost
