// Every text of the window whole and no control over another, with the faces of Windows and of
// Linux desktops, at the window's first size and at its smallest, on the screen's scale that the
// run is given (QT_SCALE_FACTOR, or under Wine the prefix's own dots per inch).

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>
#include <cmath>
#include <utility>

#include "window/window_fixture.h"

namespace ost::test {

namespace {

// The faces the window is seen in: its own (which Wine's fonts give as Windows does), Linux's
// default at the window's size and at a desktop's, and a wider one, larger, as Windows' own
// face is at 150% where the window's places do not follow it.
struct Face {
    const char* name;
    const char* family;  // the window's own when empty
    int pixels;
};
const Face kFaces[] = {{"own", "", 0},
                       {"DejaVu Sans 11px", "DejaVu Sans", 11},
                       {"DejaVu Sans 10pt", "DejaVu Sans", 13},
                       {"Tahoma 18px", "Tahoma", 18}};

QString Name(const QWidget* w) {
    QString path;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        const QString part =
            p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName();
        path = path.isEmpty() ? part : part + "/" + path;
        if (!p->objectName().isEmpty()) break;
    }
    return path;
}

// Where a widget is seen in the window: its rectangle cut by every parent's.
QRect Seen(const QWidget* w, const QWidget* window) {
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return r & window->rect();
}

bool IsViewport(const QWidget* w) {
    auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w;
}

// The part of a widget that what holds it leaves: all of it where it is whole. A scroll area's
// viewport may hide what it scrolls; what holds the widget inside it may not.
QRect Held(const QWidget* w, const QWidget* window) {
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && !IsViewport(p); p = p->parentWidget())
        r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return r;
}

bool Within(const QWidget* inner, const QWidget* outer) {
    return inner == outer || outer->isAncestorOf(inner);
}

}  // namespace

class WindowLayoutTest : public WindowTest {
    Q_OBJECT

    QStringList faults;

    void Fault(const QWidget* w, const QString& what) { faults << Name(w) + ": " + what; }

    // `need` pixels of text in `room`.
    void Fits(const QWidget* w, const QString& text, QSize need, QRect room) {
        if (need.width() > room.width() || need.height() > room.height())
            Fault(w, QString("\"%1\" needs %2x%3, has %4x%5")
                         .arg(QString(text).replace("\r\n", " / "))
                         .arg(need.width())
                         .arg(need.height())
                         .arg(room.width())
                         .arg(room.height()));
    }

    void Line(const QWidget* w, const QString& text, QRect room) {
        const QFontMetrics fm = w->fontMetrics();
        Fits(w, text, {fm.horizontalAdvance(text), fm.height()}, room);
    }

    // What lies over a part of a widget by design takes that part away from its text.
    QRect Uncovered(const QWidget* w, QRect room) {
        if (w == form->bRemove) room.setRight(std::min(room.right(), form->editCodec->x() - w->x() - 1));
        return room;
    }

    void TextFits(QWidget* w) {
        QStyle* style = w->style();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty()) return;
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                Fits(w, label->text(), {0, label->heightForWidth(room.width())}, room);
                for (const QString& word : label->text().split(' ', Qt::SkipEmptyParts)) Line(w, word, room);
                return;
            }
            const QStringList lines = QString(label->text()).remove('\r').split('\n');
            const QFontMetrics fm = label->fontMetrics();
            int widest = 0;
            for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
            Fits(w, label->text(), {widest, fm.height() + fm.lineSpacing() * (int(lines.size()) - 1)}, room);
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton option;
            option.initFrom(check);
            option.text = check->text();
            Line(w, check->text(), style->subElementRect(QStyle::SE_CheckBoxContents, &option, check));
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = radio->text();
            Line(w, radio->text(), style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio));
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // Across, inside the style's margins; upright, inside the bevel, where a small
            // button's label is drawn.
            QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            room.setTop(1);
            room.setBottom(button->height() - 2);
            Line(w, button->text().trimmed(), Uncovered(w, room));
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
            // Inside its frame a line edit keeps 2 pixels each side and 1 above and below.
            const QRect room = style->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                                   .marginsRemoved(edit->textMargins())
                                   .adjusted(2, 1, -2, -1);
            const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
            if (!text.isEmpty()) Line(w, text, room);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.currentText = combo->currentText();
            const QRect room = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            for (int i = 0; i < combo->count(); ++i) Line(w, combo->itemText(i), room);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            Line(w, box->title(), box->rect());
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(w);
                   text && text->lineWrapMode() == QPlainTextEdit::NoWrap) {
            // Its lines as they are; a placeholder of one line in sight whole.
            const QRect room = text->viewport()->rect().adjusted(4, 4, -4, -4);
            if (text->toPlainText().isEmpty() && !text->placeholderText().isEmpty())
                Line(w, text->placeholderText(), room);
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            const int space = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
            for (int i = 0; i < tabs->count(); ++i)
                Line(w, tabs->tabText(i), tabs->tabRect(i).adjusted(space / 2, 2, -space / 2, -2));
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int i = 0; i < header->count(); ++i) {
                if (header->isSectionHidden(i)) continue;
                const QString title = header->model()->headerData(i, header->orientation()).toString();
                const QRect section(header->sectionViewportPosition(i), 0, header->sectionSize(i), header->height());
                Line(w, title, section.adjusted(margin, 0, -margin, 0));
            }
        }
    }

    // Every widget in sight: its text whole, the widget inside what holds it, none over another.
    void Check() {
        QWidget* window = form.get();
        QList<QWidget*> seen;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->isVisible() && !w->isWindow() && w->width() > 0 && w->height() > 0) seen << w;
        for (QWidget* w : seen) {
            TextFits(w);
            const QRect whole(w->mapTo(window, QPoint(0, 0)), w->size());
            if (const QRect held = Held(w, window); held != whole)
                Fault(w, QString("cut off: %1,%2 %3x%4 of it left")
                             .arg(held.x())
                             .arg(held.y())
                             .arg(held.width())
                             .arg(held.height()));
        }
        for (int i = 0; i < seen.size(); ++i)
            for (int j = i + 1; j < seen.size(); ++j) {
                QWidget* a = seen[i];
                QWidget* b = seen[j];
                if (Within(a, b) || Within(b, a)) continue;
                // The codec's edit lies over its button's right end, by design.
                const auto either = [a, b](const QWidget* x, const QWidget* y) {
                    return (Within(a, x) && Within(b, y)) || (Within(a, y) && Within(b, x));
                };
                if (either(form->editCodec, form->bRemove)) continue;
                if (Seen(a, window).intersects(Seen(b, window))) Fault(a, "over " + Name(b));
            }
    }

private slots:
    void everyTextIsWholeAndNothingOverlaps_data() {
        QTest::addColumn<int>("face");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("smallest");
        for (int f = 0; f < int(std::size(kFaces)); ++f)
            for (int page : {0, 2})
                for (bool smallest : {false, true})
                    QTest::addRow("%s, %s, %s, %d%%, %s", kFaces[f].name, page == 0 ? "Video Files" : "Settings",
                                  smallest ? "smallest" : "first size",
                                  int(std::lround(QGuiApplication::primaryScreen()->devicePixelRatio() * 100)),
                                  qPrintable(QApplication::style()->name()))
                        << f << page << smallest;
    }

    void everyTextIsWholeAndNothingOverlaps() {
        QFETCH(int, face);
        QFETCH(int, page);
        QFETCH(bool, smallest);
        const Face& f = kFaces[face];
#ifdef OSTREVIN_WINE_FONTS
        // Wine's faces, where the system has none of them (a Wine prefix with them installed does).
        static const bool added = [] {
            const std::pair<const char*, const char*> faces[] = {{"Tahoma", "tahoma.ttf"},
                                                                 {"MS Sans Serif", "ms_sans_serif.ttf"}};
            for (auto [family, file] : faces)
                if (!QFontDatabase::families().contains(QString(family)) &&
                    QFontDatabase::addApplicationFont(QString(OSTREVIN_WINE_FONTS "/") + file) < 0)
                    return false;
            return true;
        }();
        QVERIFY(added);
#endif
        if (f.family[0] && !QFontDatabase::families().contains(QString(f.family)))
            QSKIP(qPrintable(QString("no %1 here (Debian: fonts-wine)").arg(f.family)));
        Open();
        if (f.family[0]) {
            QFont font(QString(f.family));
            font.setPixelSize(f.pixels);
            // Given to every control, as a face the window is built with is: where a style
            // sheet is in force Qt does not hand a changed face down to every child.
            for (QWidget* w : form->findChildren<QWidget*>()) w->setFont(font);
            form->setFont(font);
        }
        form->PageControl1->setCurrentIndex(page);
        // The status bar with everything it shows at once: list work and a run kept.
        form->progressText->setText("Reading files: 1,234 of 3,000");
        form->runSummary->setText("2 done, 1 failed, 3 waiting, 2 running - 0:04 elapsed, about 6:00 left");
        for (QWidget* w :
             std::initializer_list<QWidget*>{form->progressText, form->stopButton, form->bPause, form->bStopAfter})
            w->show();
        // The first size, or the smallest where a large face needs more.
        const QSize size = smallest ? form->minimumSize() : QSize(936, 442).expandedTo(form->minimumSize());
        form->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(form->size(), size, kPatience);
        // Every layout done.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        faults.clear();
        Check();
        // Each on a line of its own: a test's message has a length it is cut at.
        for (const QString& fault : faults)
            qWarning("%s", qPrintable(QString("at %1x%2, scale %3: %4")
                                          .arg(form->width())
                                          .arg(form->height())
                                          .arg(form->devicePixelRatioF())
                                          .arg(fault)));
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QString("%1 faults, the first: %2").arg(faults.size()).arg(faults.value(0))));
    }
};

}  // namespace ost::test

QTEST_MAIN(ost::test::WindowLayoutTest)
#include "window_layout_tests.moc"
