#include "ui/form1layout.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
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
#include <QSpacerItem>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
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
    FixedRowDelegate(int rowHeight, QObject* parent) : QStyledItemDelegate(parent), height(rowHeight) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height};
    }

    int height;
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

// A vertical gap of a column, sized by FitToFont.
QSpacerItem* AddGap(QBoxLayout* column) {
    auto* gap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(gap);
    return gap;
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* text, QRect geometry) {
    auto* e = new QLineEdit(QString::fromLatin1(text), parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    return e;
}

}  // namespace

void TForm1Layout::AddSetting(QVBoxLayout* column, QLabel* caption, QWidget* field, int pitch, bool grow) {
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    line->addWidget(field, grow ? 1 : 0);
    if (!grow) line->addStretch(1);
    AddSetting(column, caption, line, pitch, 14);
}

void TForm1Layout::AddSetting(QVBoxLayout* column, QLabel* caption, QBoxLayout* field, int pitch, int fieldPitch) {
    // The designed distances from the top of the row before, and from the caption to its field.
    if (column->count() > 0) {
        QLayoutItem* above = column->itemAt(column->count() - 1);
        gaps_.push_back({AddGap(column), pitch, above, true});
    }
    auto* setting = new QVBoxLayout;
    setting->setSpacing(0);
    if (caption) {
        setting->addWidget(caption);
        gaps_.push_back({AddGap(setting), fieldPitch, setting->itemAt(0), false});
    }
    field->insertSpacerItem(0, new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));  // the indent
    setting->addLayout(field);
    column->addLayout(setting);
    indents_.push_back(field);
}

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
    StatusBar1->setSizeGripEnabled(true);
    window->setStatusBar(StatusBar1);
    progressText = new QLabel(StatusBar1);
    progressText->setObjectName(QStringLiteral("progressText"));
    stopButton = new QPushButton(QStringLiteral("Stop"), StatusBar1);
    stopButton->setObjectName(QStringLiteral("stopButton"));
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
    // caption only push them there where the font is narrow enough.
    bRemove->setStyleSheet(QStringLiteral("text-align: left; padding-left: 4px;"));
    row->addWidget(Panel1);

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    row->addWidget(PageControl1, 1);

    tsVideo = new QWidget(PageControl1);  // the window's face from the start
    tsVideo->setObjectName(QStringLiteral("tsVideo"));
    auto* videoLayout = new QVBoxLayout(tsVideo);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    videoLayout->setSpacing(0);
    Label3 = new QLabel(QStringLiteral("Drop video files here:"), tsVideo);
    Label3->setObjectName(QStringLiteral("Label3"));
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
    // A window smaller than the page's fields scrolls them.
    settingsScroll_ = new QScrollArea(tsSettings);
    settingsScroll_->setObjectName(QStringLiteral("settingsScroll"));
    settingsScroll_->setFrameShape(QFrame::NoFrame);
    settingsScroll_->setFocusPolicy(Qt::NoFocus);  // its fields take the focus, it scrolls to them
    settingsScroll_->setWidgetResizable(true);
    auto* settingsLayout = new QVBoxLayout(tsSettings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->addWidget(settingsScroll_);
    // Made inside the page from the start, so that its fields come after the tabs in creation
    // order, which is the keyboard's.
    auto* settings = new QWidget(settingsScroll_->viewport());
    settings->setObjectName(QStringLiteral("settingsContent"));
    auto* page = new QVBoxLayout(settings);
    page->setSpacing(0);
    settingsPage_ = page;

    Label4 = Label(settings, "Label4",
                   QStringLiteral("I can read settings either from a vcf or directly from a jobs list.\r\n"
                                  "In case of a jobs list, all filters used will be queued.\r\n"
                                  "In case of vcf files, multiple files can be selected for multiple pass."),
                   {8, 8});
    bWiz = Button(settings, "bWiz", "wiz", {336, 24, 75, 25});
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    top->addWidget(Label4, 0, Qt::AlignTop);
    topGap_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    top->addSpacerItem(topGap_);
    auto* wizColumn = new QVBoxLayout;
    wizColumn->setSpacing(0);
    wizGap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    wizColumn->addSpacerItem(wizGap_);
    wizColumn->addWidget(bWiz);
    wizColumn->addStretch(1);
    top->addLayout(wizColumn);
    top->addStretch(1);
    page->addLayout(top);
    gaps_.push_back({AddGap(page), 74, top, true});

    // Two columns of rows, each a caption and its field below it; a new setting is one more row.
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    page->addLayout(columns);
    settingsLeft_ = new QVBoxLayout;
    settingsLeft_->setSpacing(0);
    settingsRight_ = new QVBoxLayout;
    settingsRight_->setSpacing(0);
    columns->addLayout(settingsLeft_);
    columnGap_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    columns->addSpacerItem(columnGap_);
    columns->addLayout(settingsRight_);
    columns->addStretch(1);

    Label1 = Label(settings, "Label1",
                   QStringLiteral("VCF files / job list (INPUT : this is used to read settings from)"), {8, 82});
    ListBox2 = new QListWidget(settings);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    ListBox2->setGeometry(16, 96, 457, 97);
    ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox2->setUniformItemSizes(true);
    listRows_ = new FixedRowDelegate(13, ListBox2);
    ListBox2->setItemDelegate(listRows_);
    ListBox2->addItem(QString::fromUtf8(kInitialSource));
    new TFocusMark(ListBox2);
    bAddSources = Button(settings, "bAddSources", "Add sources...", {16, 199, 100, 25});
    Label6 = Label(settings, "Label6", QStringLiteral("Virtualdub jobs file (OUTPUT)"), {8, 250});
    virtualdubjobs = Edit(settings, "virtualdubjobs", kInitialJobList, {16, 264, 465, 21});
    Label5 = Label(settings, "Label5", QStringLiteral("Virtualdub path"), {8, 314});
    vdubPath = Edit(settings, "vdubPath", kInitialVirtualDub, {16, 328, 465, 21});
    AddSetting(settingsLeft_, Label1, ListBox2, 0, false);
    AddSetting(settingsLeft_, nullptr, bAddSources, 117, false);
    AddSetting(settingsLeft_, Label6, virtualdubjobs, 51);
    AddSetting(settingsLeft_, Label5, vdubPath, 64);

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
    AddSetting(settingsRight_, Label7, editInstances, 0, false);
    AddSetting(settingsRight_, Label8, sharedJobs, 48);
    AddSetting(settingsRight_, Label9, pathMap, 48);

    // Where the outputs go, below the path map: the page keeps its height.
    Label10 = Label(settings, "Label10", QStringLiteral("Output folder (optional)"), {492, 266});
    outputFolder = Edit(settings, "outputFolder", "", {500, 280, 160, 21});
    outputFolder->setToolTip(QStringLiteral("Every pass writes its output here; when empty, beside its input"));
    bOutputFolder = Button(settings, "bOutputFolder", "Browse...", {664, 279, 64, 23});
    auto* outputRow = new QHBoxLayout;
    outputRow->setSpacing(4);
    outputRow->addWidget(outputFolder, 1, Qt::AlignVCenter);
    outputRow->addWidget(bOutputFolder, 0, Qt::AlignVCenter);
    AddSetting(settingsRight_, Label10, outputRow, 88, 13);
    keepLastOnly = new QCheckBox(QStringLiteral("Keep only the result"), settings);
    keepLastOnly->setObjectName(QStringLiteral("keepLastOnly"));
    keepLastOnly->setToolTip(
        QStringLiteral("Once a file's last pass is done, the outputs of its earlier passes are deleted"));
    skipDone = new QCheckBox(QStringLiteral("Skip what is done"), settings);
    skipDone->setObjectName(QStringLiteral("skipDone"));
    skipDone->setToolTip(QStringLiteral("Make leaves out a file whose result is there already, newer than the file"));
    skipDone->setChecked(true);
    AddSetting(settingsRight_, nullptr, keepLastOnly, 42, false);
    AddSetting(settingsRight_, nullptr, skipDone, 0, false);
    // What a batch's end does, on one row below VirtualDub's path.
    Label11 = Label(settings, "Label11", QStringLiteral("When done"), {8, 362});
    whenDone = new QComboBox(settings);
    whenDone->setObjectName(QStringLiteral("whenDone"));
    whenDone->addItems({QStringLiteral("Nothing"), QStringLiteral("Notify"), QStringLiteral("Run a command")});
    whenDone->setCurrentIndex(1);
    whenDone->setGeometry(16, 376, std::max(120, whenDone->sizeHint().width()), 21);
    doneCommand = Edit(settings, "doneCommand", "", {whenDone->geometry().right() + 5, 376, 0, 21});
    doneCommand->setToolTip(
        QStringLiteral("Run through the system's shell once the batch has ended, given the report of \"status "
                       "--json\" on its standard input"));
    doneCommand->setEnabled(false);  // while the choice is not "Run a command"
    auto* doneRow = new QHBoxLayout;
    doneRow->setSpacing(4);
    doneRow->addWidget(whenDone);
    doneRow->addWidget(doneCommand, 1);
    AddSetting(settingsLeft_, Label11, doneRow, 48, 14);
    settingsRight_->addStretch(1);
    settingsLeft_->addStretch(1);
    // Below both columns, the width of the page.
    WatchFolders1 = new TWatchFolders(settings);
    gaps_.push_back({AddGap(page), 326, columns, true});
    page->addWidget(WatchFolders1);
    page->addStretch(1);
    settingsScroll_->setWidget(settings);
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

    FitToFont();
    laidOut_ = true;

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

// The places and sizes given for the designed face, characters 11 pixels high in lines of 13,
// grown in proportion where the face is larger, each control as tall as its face's lines need,
// and wider where its texts need it. On a screen scaled as a whole Qt scales all of it: the
// face keeps its size in the window's own pixels.
void TForm1Layout::FitToFont() {
    const QFontMetrics fm(Panel1->font());
    // The size asked for: a face the system draws with taller cells (a bitmap face, a screen's
    // rounding) grows the controls' heights, not every place.
    const QFont face = Panel1->font();
    const int size = face.pixelSize() > 0 ? face.pixelSize() : QFontInfo(face).pixelSize();
    const double s = std::max(1.0, size / 11.0);
    const auto px = [s](int designed) { return static_cast<int>(std::lround(designed * s)); };
    // `designed` high, or a line of the face and `room` pixels about it.
    const auto tall = [&](int designed, int room) { return std::max(px(designed), fm.height() + room); };

    StatusBar1->setFixedHeight(tall(19, 5));
    // Below the status bar's own 3 pixels of rule at its top.
    for (QPushButton* b : {stopButton, bPause, bStopAfter}) b->setFixedHeight(StatusBar1->height() - 3);
    // On the tab bar alone: a style sheet on the whole control would give its pages Qt's own face.
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { height: %1px; }").arg(tall(30, 8)));

    // The panel: its buttons one width, as wide as their longest caption needs, and the words of
    // "Remove files with codec:" clear of the edit over the button's right end.
    const int codecHeight = tall(21, 6);
    // The style's frame and padding about the text, and the edit's own 2 pixels each side.
    QStyleOptionFrame edit;
    edit.initFrom(editCodec);
    edit.rect = QRect(0, 0, 200, codecHeight);
    edit.lineWidth = editCodec->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &edit, editCodec);
    const int margins = 200 - editCodec->style()->subElementRect(QStyle::SE_LineEditContents, &edit, editCodec).width();
    const int codecWidth = std::max(px(54), fm.horizontalAdvance(QStringLiteral("vidsdivx")) + margins + 4);
    const int words = fm.horizontalAdvance(QStringLiteral("Remove files with codec:"));
    int buttonWidth = std::max(px(185), 4 + words + 6 + codecWidth + 3);
    const QList<QPushButton*> buttons = {bAbout, bClear, bRetry, bsort, MakeJobsFile, runTheBatch};
    for (QPushButton* b : buttons) buttonWidth = std::max(buttonWidth, b->sizeHint().width());
    const std::pair<QWidget*, int> places[] = {{bAbout, 40},      {bClear, 80},        {bRetry, 128},
                                               {bRemove, 176},    {bsort, 216},        {filecount, 264},
                                               {bytescount, 282}, {MakeJobsFile, 312}, {runTheBatch, 354}};
    int below = 0;
    for (auto [w, y] : places) {
        int top = std::max(px(y), below + px(5));
        // Room for a total that takes two lines.
        if (w == MakeJobsFile) top = std::max(top, bytescount->y() + 2 * fm.lineSpacing() + px(4));
        if (auto* label = qobject_cast<QLabel*>(w)) {
            label->move(8, top);
            label->adjustSize();
        } else {
            w->setGeometry(8, top, buttonWidth, tall(33, 8));
        }
        below = w->geometry().bottom() + 1;
    }
    editCodec->setGeometry(bRemove->x() + buttonWidth - 3 - codecWidth,
                           bRemove->y() + (bRemove->height() - codecHeight) / 2, codecWidth, codecHeight);
    Panel1->setFixedWidth(buttonWidth + 12);
    Panel1->setMinimumHeight(runTheBatch->geometry().bottom() + 8);

    // The Settings page.
    settingsPage_->setContentsMargins(px(8), px(8), px(8), px(5));
    for (QBoxLayout* line : indents_) line->itemAt(0)->spacerItem()->changeSize(px(8), 0, QSizePolicy::Fixed);
    columnGap_->changeSize(px(11), 0, QSizePolicy::Fixed);
    wizGap_->changeSize(0, px(16), QSizePolicy::Minimum, QSizePolicy::Fixed);
    bWiz->setFixedSize(std::max(px(75), bWiz->sizeHint().width()), tall(25, 8));
    topGap_->changeSize(std::max(px(12), px(328) - Label4->sizeHint().width()), 0, QSizePolicy::Fixed);
    static_cast<FixedRowDelegate*>(listRows_)->height = tall(13, 0);
    ListBox2->setFixedSize(px(457), tall(97, 6 * fm.height() + 6));
    bAddSources->setFixedSize(std::max(px(100), bAddSources->sizeHint().width()), tall(25, 8));
    for (QLineEdit* e : {virtualdubjobs, vdubPath}) {
        e->setMinimumWidth(px(465));
        e->setFixedHeight(tall(21, 6));
    }
    editInstances->setFixedSize(std::max(px(64), editInstances->sizeHint().width()), tall(21, 6));
    sharedJobs->setMinimumWidth(px(196));
    sharedJobs->setFixedHeight(tall(21, 6));
    pathMap->setMinimumWidth(px(196));
    pathMap->setFixedHeight(tall(61, 3 * fm.height() + 8));
    bOutputFolder->setFixedSize(std::max(px(64), bOutputFolder->sizeHint().width()), tall(23, 8));
    outputFolder->setMinimumWidth(std::max(px(40), px(196) - 4 - bOutputFolder->width()));
    outputFolder->setFixedHeight(tall(21, 6));
    whenDone->setFixedSize(std::max(px(120), whenDone->sizeHint().width()), tall(21, 6));
    doneCommand->setFixedHeight(tall(21, 6));
    WatchFolders1->indent->changeSize(px(8), 0, QSizePolicy::Fixed);
    WatchFolders1->buttonGap->changeSize(px(8), 0, QSizePolicy::Fixed);
    WatchFolders1->lvWatchFolders->setFixedHeight(tall(64, 3 * fm.height() + 12));
    for (QPushButton* b : {WatchFolders1->bAddWatchFolder, WatchFolders1->bRemoveWatchFolder})
        b->setFixedSize(std::max(px(92), b->sizeHint().width()), tall(25, 8));
    // A layout keeps the sizes it measured until told: each of them is, after every change.
    const auto remeasure = [this] {
        for (QLayout* l : settingsPage_->findChildren<QLayout*>()) l->invalidate();
        WatchFolders1->layout()->invalidate();
        settingsPage_->invalidate();
    };
    remeasure();
    // The gaps inside a setting first: the rows' gaps take the settings' heights.
    for (bool between : {false, true}) {
        for (const Gap& g : gaps_) {
            if (g.betweenRows != between) continue;
            // Rows keep apart at least as far as the closest designed ones (6, or 3 where a row
            // follows with no distance of its own), a caption sits on its field.
            const int floor = !between ? 0 : g.pitch > 0 ? px(6) : px(3);
            g.item->changeSize(0, std::max(floor, px(g.pitch) - g.above->sizeHint().height()), QSizePolicy::Minimum,
                               QSizePolicy::Fixed);
        }
        remeasure();
    }

    // Nothing is cut off at the window's smallest: the panel's last button and the Settings
    // page's left column stay whole, the right one is a scroll away.
    const QSize page = settingsPage_->minimumSize();
    // The fields in their places before the page is first shown.
    QWidget* content = settingsScroll_->widget();
    content->resize(page.expandedTo(settingsScroll_->viewport()->size()));
    settingsPage_->activate();
    PageControl1->setMinimumWidth(px(8) + settingsLeft_->minimumSize().width() + 16);
    // At that size the page scrolls sideways to the fields on its right: room for that scroll bar.
    PageControl1->setMinimumHeight(page.height() + 10 + PageControl1->tabBar()->sizeHint().height() +
                                   settingsScroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The first size: the designed one, grown where the face needs more for the Settings page's
    // fields to be in sight all at once.
    if (!laidOut_) {
        QWidget* window = Panel1->window();
        const int frame = 2 * PageControl1->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;  // the pages'
        window->resize(std::max(px(936), Panel1->width() + page.width() + frame),
                       std::max(px(442), window->minimumSizeHint().height()));
    }
}

}  // namespace ost
