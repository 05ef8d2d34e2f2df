#include "ui/form1layout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/appinfo.h"
#include "ui/filedrop.h"
#include "ui/videomodel.h"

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
    ListView1->setTextElideMode(Qt::ElideMiddle);  // the extension stays in sight
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::SelectedClicked);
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
    ListBox2->addItem(QString::fromUtf8(kInitialSource));
    Label6 = Label(tsSettings, "Label6", QStringLiteral("Virtualdub jobs file (OUTPUT)"), {8, 250});
    virtualdubjobs = Edit(tsSettings, "virtualdubjobs", kInitialJobList, {16, 264, 465, 21});
    Label5 = Label(tsSettings, "Label5", QStringLiteral("Virtualdub path"), {8, 314});
    vdubPath = Edit(tsSettings, "vdubPath", kInitialVirtualDub, {16, 328, 465, 21});
    PageControl1->addTab(tsSettings, QStringLiteral("Settings"));
    PageControl1->setCurrentIndex(0);

    // Keyboard order: the pages first, then the panel.
    const QList<QWidget*> order = {PageControl1,   ListView1,    Memo1,       ListBox2, vdubPath,
                                   virtualdubjobs, bWiz,         bRemove,     bClear,   editCodec,
                                   bsort,          MakeJobsFile, runTheBatch, bAbout,   bRetry};
    for (int i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);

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
