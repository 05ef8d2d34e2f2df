#include "ui/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/appinfo.h"
#include "common/errors.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "jobs/jobwriter.h"
#include "settings/formstorage.h"
#include "settings/locator.h"
#include "settings/store.h"
#include "ui/fileactions.h"
#include "ui/filedrop.h"
#include "ui/formhost.h"
#include "ui/listrunner.h"
#include "ui/text.h"
#include "ui/videomodel.h"
#include "wine/prefix.h"

namespace ost {

namespace {

using qt::Q;
using qt::S;

// Where the desktop keeps the user's settings: only Qt knows it.
std::string ConfigFolder() {
    return S(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Ostrevin"));
}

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
    b->setAutoDefault(false);
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption, QPoint at) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(at);
    l->adjustSize();
    return l;
}

// The designed widths fit a narrow face; where ours is wider, texts that must fit use its
// condensed form.
QFont Narrow(QFont font) {
    font.setStretch(QFont::Condensed);
    return font;
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* text, QRect geometry) {
    auto* e = new QLineEdit(QString::fromLatin1(text), parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    return e;
}

}  // namespace

TForm1::TForm1(TForm1Options options) : videoList_(locale_) {
    dialogs_ = options.dialogs ? std::move(options.dialogs) : std::make_unique<QtDialogs>(this);
    store_ = options.store ? options.store : OpenUserStore(ConfigFolder());
    const std::string program =
        options.programPath.empty() ? S(QCoreApplication::applicationFilePath()) : options.programPath;

    BuildLayout();
    BindEvents();

    host_ = std::make_unique<TQtFormHost>(*this,
                                          std::vector<TStoredProperty>{{"ListBox2.Items", nullptr, ListBox2},
                                                                       {"virtualdubjobs.Text", virtualdubjobs, nullptr},
                                                                       {"vdubPath.Text", vdubPath, nullptr}});
    FormStorage1 = std::make_unique<TFormStorage>(*store_, *host_, program);
    FormStorage1->IniSection = "Ostrevin";
    FormStorage1->UseRegistry = true;
    for (const auto& p : host_->StoredProperties()) FormStorage1->StoredProps.emplace_back(p.name);

    FormCreate();
}

TForm1::~TForm1() {
    runner_->Shutdown();
    Guard([this] { FormStorage1->OnDestroy(); });
    FormDestroy();
}

void TForm1::BuildLayout() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kAppTitle));
    // 8 points at 96 dpi: characters 11 pixels high, whatever the screen's dpi.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    move(186, 113);
    resize(936, 442);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(true);
    setStatusBar(StatusBar1);
    progressText = new QLabel(StatusBar1);
    progressText->setObjectName(QStringLiteral("progressText"));
    stopButton = new QPushButton(QStringLiteral("Stop"), StatusBar1);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setFixedHeight(17);
    stopButton->setAutoDefault(false);
    StatusBar1->addWidget(progressText);
    StatusBar1->addWidget(stopButton);
    progressText->hide();
    stopButton->hide();

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setCentralWidget(central);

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
    editCodec->raise();  // it lies over the right end of its button
    // Its words stand left of the edit whatever the font's width: the trailing spaces of the
    // caption only push them there where the font is narrow enough.
    bRemove->setStyleSheet(QStringLiteral("text-align: left; padding-left: 4px;"));
    bRemove->setFont(Narrow(bRemove->font()));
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
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::SelectedClicked);
    model_ = std::make_unique<TVideoListModel>(videoList_);
    runner_ = std::make_unique<TListRunner>(videoList_, locale_);
    ListView1->setModel(model_.get());
    QHeaderView* header = ListView1->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Size and Codec start at their designed widths, grow to fit what the list holds, and the
    // user may resize them.
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    header->setSectionResizeMode(3, QHeaderView::Interactive);
    header->resizeSection(1, 70);
    header->resizeSection(2, 70);
    header->resizeSection(3, 70);
    videoLayout->addWidget(Label3);
    videoLayout->addWidget(ListView1, 1);
    PageControl1->addTab(tsVideo, QStringLiteral("Video Files"));

    tsLog = new QWidget(PageControl1);  // the window's face from the start
    tsLog->setObjectName(QStringLiteral("tsLog"));
    auto* logLayout = new QVBoxLayout(tsLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(tsLog);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logLayout->addWidget(Memo1);
    PageControl1->addTab(tsLog, QStringLiteral("Log"));

    tsSettings = new QWidget(PageControl1);  // the window's face from the start
    tsSettings->setObjectName(QStringLiteral("tsSettings"));
    Label4 = Label(tsSettings, "Label4",
                   QStringLiteral("I can read settings either from a vcf or directly from a jobs list.\r\n"
                                  "In case of a jobs list, all filters used will be queued.\r\n"
                                  "In case of vcf files, multiple files can be selected for multiple pass."),
                   {8, 8});
    Label4->setFont(Narrow(Label4->font()));  // keeps its lines clear of the button beside them
    Label4->adjustSize();
    bWiz = Button(tsSettings, "bWiz", "wiz", {336, 24, 75, 25});
    Label1 = Label(tsSettings, "Label1",
                   QStringLiteral("VCF files / job list (INPUT : this is used to read settings from)"), {8, 82});
    ListBox2 = new QListWidget(tsSettings);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    ListBox2->setGeometry(16, 96, 457, 97);
    ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox2->setUniformItemSizes(true);
    ListBox2->setItemDelegate(new FixedRowDelegate(13, ListBox2));
    ListBox2->addItem(QStringLiteral("c:\\programmi\\virtualdub\\virtualdub.vcf"));
    Label6 = Label(tsSettings, "Label6", QStringLiteral("Virtualdub jobs file (OUTPUT)"), {8, 250});
    virtualdubjobs =
        Edit(tsSettings, "virtualdubjobs", "c:\\program files\\virtualdub\\virtualdub.jobs", {16, 264, 465, 21});
    Label5 = Label(tsSettings, "Label5", QStringLiteral("Virtualdub path"), {8, 314});
    vdubPath = Edit(tsSettings, "vdubPath", "c:\\program files\\virtualdub\\virtualdub.exe", {16, 328, 465, 21});
    PageControl1->addTab(tsSettings, QStringLiteral("Settings"));
    PageControl1->setCurrentIndex(0);

    // Keyboard order: the pages first, then the panel.
    const QList<QWidget*> order = {PageControl1, ListView1, Memo1,     ListBox2, vdubPath,     virtualdubjobs, bWiz,
                                   bRemove,      bClear,    editCodec, bsort,    MakeJobsFile, runTheBatch,    bAbout};
    for (int i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);

    FileDrop1 = new TFileDrop(this);
    FileDrop1->setObjectName(QStringLiteral("FileDrop1"));
    FileDrop1->SetDropControl(ListView1);
    FileDrop1->SetEnableDrop(true);
    FileDrop1->ReadPaths = false;  // the worker reads the names, as many as there are
    FileDrop2 = new TFileDrop(this);
    FileDrop2->setObjectName(QStringLiteral("FileDrop2"));
    FileDrop2->SetDropControl(ListBox2);
    FileDrop2->SetEnableDrop(true);
}

template <typename F>
void TForm1::Guard(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        dialogs_->ShowError(qt::Q(e.what()));
    }
}

void TForm1::BindEvents() {
    connect(bAbout, &QPushButton::clicked, this, [this] { Guard([this] { bAboutClick(); }); });
    connect(bClear, &QPushButton::clicked, this, [this] { Guard([this] { bClearClick(); }); });
    connect(bRemove, &QPushButton::clicked, this, [this] { Guard([this] { bRemoveClick(); }); });
    connect(bsort, &QPushButton::clicked, this, [this] { Guard([this] { suitempbsortClick(); }); });
    connect(MakeJobsFile, &QPushButton::clicked, this, [this] { Guard([this] { suitempMakeJobsFileClick(); }); });
    connect(runTheBatch, &QPushButton::clicked, this, [this] { Guard([this] { suitemprunTheBatchClick(); }); });
    connect(bWiz, &QPushButton::clicked, this, [this] { Guard([this] { bWizClick(); }); });
    connect(ListView1, &QTreeView::doubleClicked, this, [this] { Guard([this] { ListView1DblClick(); }); });
    connect(model_.get(), &TVideoListModel::totalsChanged, this, &TForm1::ShowTotals);
    connect(runner_.get(), &TListRunner::busyChanged, this, &TForm1::ListBusyChanged);
    connect(runner_.get(), &TListRunner::failed, this, [this](const QString& message) {
        // The operation has ended: its progress goes before the box says why.
        progressText->hide();
        stopButton->hide();
        dialogs_->ShowError(message);
    });
    connect(runner_.get(), &TListRunner::started, this, [this] {
        StatusBar1->clearMessage();
        progressText->show();
        stopButton->show();
    });
    connect(runner_.get(), &TListRunner::stopped, this, [this](const QString& line) {
        LogLine(S(line));
        // Said where the user looks, not only on the Log page.
        progressText->hide();
        stopButton->hide();
        StatusBar1->showMessage(line, 5000);
    });
    connect(stopButton, &QPushButton::clicked, runner_.get(), &TListRunner::Stop);
    // Esc stops the list work; at other times it stays with the in-place editor and the dialogs.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, runner_.get(), &TListRunner::Stop);
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, &TForm1::ShowProgress);
    connect(model_.get(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { FitColumns(first, last); });
    connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] { FitColumns(0, videoList_.Count() - 1); });
    model_->OnEdited = [this](int row, const std::string& text) { Guard([&] { ListView1Edited(row, text); }); };
    ListView1->OnEditing = [this](int row) { return ListView1Editing(row); };
    FileDrop1->OnDrop = [this] { Guard([this] { FileDrop1Drop(); }); };
    FileDrop2->OnDrop = [this] { Guard([this] { FileDrop2Drop(); }); };
    ListView1->installEventFilter(this);
    ListBox2->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == ListView1) {
        // While the in-place editor is open its keys are its own.
        if (ListView1->IsEditing()) return false;
        int code = 0;
        switch (key->key()) {
            case Qt::Key_F2: code = VK_F2; break;
            case Qt::Key_Return:
            case Qt::Key_Enter: code = VK_RETURN; break;
            case Qt::Key_Delete: code = VK_DELETE; break;
            default: return false;
        }
        ListView1KeyDown(code);
        return true;
    }
    if (watched == ListBox2 && key->key() == Qt::Key_Delete) {
        int code = VK_DELETE;
        Guard([&] { ListBox1KeyDown(ListBox2, code); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // The error box waits until the window is up.
    try {
        FormStorage1->OnShow();
    } catch (const std::exception& e) {
        // A store left alone is said once, by its notice, which names the file and the reason.
        if (!store_->Frozen()) {
            QString message = qt::Q(e.what());
            QTimer::singleShot(0, this, [this, message] { dialogs_->ShowError(message); });
        }
    }
    QTimer::singleShot(0, this, &TForm1::ShowStoreNotice);
}

void TForm1::ShowStoreNotice() {
    const std::string notice = store_->TakeNotice();
    if (!notice.empty()) dialogs_->ShowError(Q(notice));
}

void TForm1::closeEvent(QCloseEvent* event) {
    runner_->Shutdown();
    Guard([this] { FormStorage1->OnClose(); });
    event->accept();
}

void TForm1::FormCreate() {
    VCFs = std::make_unique<tVCFs>();
}

void TForm1::FormDestroy() {
    VCFs.reset();
}

void TForm1::LogLine(const std::string& line) {
    Memo1->appendPlainText(Q(line));
}

void TForm1::bAboutClick() {
    dialogs_->ShowMessage(QString::fromUtf8(kAppTitle) + QStringLiteral("\r\nby ") + QString::fromUtf8(kAuthor) +
                          QStringLiteral("\r\nHome page: ") + QString::fromUtf8(kHomePage));
}

void TForm1::bClearClick() {
    if (dialogs_->Confirm(QStringLiteral("Really delete?"))) videoList_.ClearFiles();
}

void TForm1::bRemoveClick() {
    runner_->RemoveByCodec(S(editCodec->text()));
}

void TForm1::suitempbsortClick() {
    runner_->SortAndRemoveDuplicates();
}

TWineSetup TForm1::Wine() const {
    return TWineSetup(S(vdubPath->text()), qgetenv("WINEPREFIX").toStdString(), S(QDir::homePath()));
}

void TForm1::suitempMakeJobsFileClick() {
    TListBoxRows live(ListBox2);
    TMemoLog log(Memo1);
    auto videos = std::make_shared<std::vector<std::string>>(videoList_.Paths());
    tVCFs* passes = VCFs.get();
    // Paths typed the Windows way name files inside the Wine prefix; under Wine, VirtualDub reads
    // Windows paths.
    auto setup = std::make_shared<TWineSetup>(Wine());
    const std::string jobList = setup->Resolve(S(virtualdubjobs->text()));
    TResolvedRows rows(live, *setup);
    ParseVCFsClick(*passes, rows, log);
    // The sources are read here, where their rows and the log are; the jobs, which may be a
    // hundred thousand, are made and written on the worker. The pass list stays as it is
    // meanwhile: making the jobs waits while the list is worked on, and the reverse.
    runner_->RunTask(QStringLiteral("Writing"), QStringLiteral("making"), QStringLiteral("jobs"),
                     videos->size() * static_cast<std::size_t>(passes->Count()),
                     [videos, passes, jobList, setup](const KeepGoing& keepGoing) {
                         return WriteJobList(jobList, *videos, *passes, keepGoing, setup.get());
                     });
}

void TForm1::suitemprunTheBatchClick() {
    const TWineSetup setup = Wine();
    std::string why;
    // As the system's own start of a program, a VirtualDub that does not start is not reported;
    // Wine that does not start is.
    if (!StartQueue(setup.QueueCommand(), why) && setup.WineMode()) throw Error("Wine could not be started: " + why);
}

int TForm1::SelectedRow() const {
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TForm1::ListView1DblClick() {
    const int row = SelectedRow();
    if (row >= 0) ShellOpen(videoList_.Entry(row).path);
}

bool TForm1::ListView1Editing(int) {
    return !runner_->Busy();  // rows wait while the list is being worked on
}

void TForm1::ListView1Edited(int row, const std::string& text) {
    LogLine(videoList_.Entry(row).path + " / " + text);
}

void TForm1::ListView1KeyDown(int key) {
    try {
        const int row = SelectedRow();
        if (row < 0 || (runner_->Busy() && key != VK_RETURN)) return;
        switch (key) {
            case VK_F2: RenameSelected(); break;
            case VK_RETURN: ListView1DblClick(); break;
            case VK_DELETE:
                DeleteFileA(videoList_.Entry(row).path);
                videoList_.RemoveEntry(row);
                // Qt would select the next row, and a second press would delete its file too.
                ListView1->selectionModel()->clear();
                break;
            default: break;
        }
    } catch (...) {
        // Nothing a key does on the list is reported.
    }
}

void TForm1::RenameSelected() {
    const int row = SelectedRow();
    const std::string caption = videoList_.Entry(row).path;
    QString value = Q(ChangeFileExt(ExtractFileName(caption), ""));
    QString prefix;
    for (;;) {
        if (!dialogs_->InputQuery(QStringLiteral("Cambia nome al file"), prefix + QStringLiteral("Nuovo nome"), value))
            return;
        const std::string target = ChangeFileExt(ExtractFilePath(caption) + S(value), ExtractFileExt(caption));
        if (!FileExists(target) && MoveFileA(caption, target)) {
            videoList_.SetEntryPath(row, target);
            return;
        }
        prefix = QStringLiteral("Il file esiste! ");
    }
}

void TForm1::FileDrop1Drop() {
    runner_->AddUriList(std::move(FileDrop1->UriList));  // read after the operation running now, if any
}

void TForm1::ListBox1KeyDown(QObject* sender, int& key) {
    auto* list = qobject_cast<QListWidget*>(sender);
    if (list == nullptr || key != VK_DELETE) return;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return;
    delete list->takeItem(list->row(selected.front()));
    list->selectionModel()->clear();  // as in the video list, no row is picked for the next press
}

void TForm1::FileDrop2Drop() {
    for (const auto& path : FileDrop2->Files) ListBox2->addItem(Q(path));
}

void TForm1::bWizClick() {
    auto found = FindVirtualDub(*store_);
    if (!found) {
        const std::string program = Wine().FindVirtualDubFallback();
        if (!program.empty()) found = VirtualDubLocation{program, ChangeFileExt(program, ".jobs")};
    }
    if (!found) return;
    virtualdubjobs->setText(Q(found->jobsPath));
    vdubPath->setText(Q(found->programPath));
}

void TForm1::ListBusyChanged(bool busy) {
    for (QWidget* w : std::initializer_list<QWidget*>{bClear, bRemove, bsort, MakeJobsFile}) w->setEnabled(!busy);
    progressText->setVisible(busy);
    stopButton->setVisible(busy);
    escape_->setEnabled(busy);
    if (busy) {
        ShowProgress();
        progressTimer_->start();
    } else {
        progressTimer_->stop();
    }
}

void TForm1::ShowProgress() {
    progressText->setText(runner_->ProgressText());
}

void TForm1::FitColumns(int first, int last) {
    QHeaderView* header = ListView1->header();
    const QFontMetrics metrics(ListView1->font());
    // Cell margins and the focus frame, as the view draws them.
    const int padding = 2 * ListView1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView1) + 8;
    int size = header->sectionSize(1), codec = header->sectionSize(2), format = header->sectionSize(3);
    // The longest size text is the widest (the faces of a window draw digits at one width), and
    // each codec text is measured once.
    int longest = -1;
    for (int row = first; row <= last; ++row)
        if (longest < 0 || videoList_.Entry(row).sizeText.size() > videoList_.Entry(longest).sizeText.size())
            longest = row;
    if (longest >= 0) size = std::max(size, metrics.horizontalAdvance(Q(videoList_.Entry(longest).sizeText)) + padding);
    auto widthOf = [&](const QString& text) {
        auto known = textWidths_.find(text);
        if (known == textWidths_.end()) known = textWidths_.insert(text, metrics.horizontalAdvance(text) + padding);
        return *known;
    };
    const VideoEntry* previous = nullptr;
    for (int row = first; row <= last; ++row) {
        const VideoEntry& e = videoList_.Entry(row);
        if (previous == nullptr || e.codecText != previous->codecText)
            codec = std::max(codec, widthOf(TVideoListModel::CodecText(e)));
        if (previous == nullptr || e.formatText != previous->formatText)
            format = std::max(format, widthOf(QString::fromLatin1(e.formatText)));
        previous = &e;
    }
    if (size != header->sectionSize(1)) header->resizeSection(1, size);
    if (codec != header->sectionSize(2)) header->resizeSection(2, codec);
    if (format != header->sectionSize(3)) header->resizeSection(3, format);
}

void TForm1::ShowTotals() {
    filecount->setText(Q(videoList_.FileCountText()));
    filecount->adjustSize();
    bytescount->setText(Q(videoList_.ByteCountText()));
    // A total of hundreds of terabytes is wider than the panel: it goes on a second line, whole.
    const int room = Panel1->width() - 2 * bytescount->x();
    bytescount->setWordWrap(bytescount->fontMetrics().horizontalAdvance(bytescount->text()) > room);
    if (bytescount->wordWrap())
        bytescount->resize(room, bytescount->heightForWidth(room));
    else
        bytescount->adjustSize();
}

}  // namespace ost
