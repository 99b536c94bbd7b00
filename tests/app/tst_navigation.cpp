// Screens, buttons and keys, driven through real clicks and key events on
// the named widgets; the exit question; picking from the history.
#include "formharness.h"
#include "testmain.h"

#include "app/platform.h"
#include "app/translations.h"
#include "display/datascrollview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The address loopbackConfig writes into the configuration; UrlEdit and state().URL are compared
// with it to tell an edit from an applied address.
const QString Address = u"http://127.0.0.1:9"_s;

// Stands in for a touch device's on-screen keyboard.
struct KeyboardStandIn
{
    // The first function reports whether the keyboard is up, and the second hides it; the tests
    // set visible and check that the window hid it.
    KeyboardStandIn()
    {
        Platform::setVirtualKeyboardService([this] { return visible; },
                                            [this] { visible = false; });
    }
    // Removes the service so that later tests run without a keyboard.
    ~KeyboardStandIn() { Platform::setVirtualKeyboardService({}, {}); }

    bool visible = false;
};

// A shown window whose start-up request has failed, so nothing is in flight.
struct Navigation : FormHarness
{
    // Failing the start-up request leaves nothing in flight, and requestsBefore counts the
    // requests up to this point, so newRequests() returns only what the test itself caused.
    explicit Navigation(const QString& config = loopbackConfig(Address))
        : FormHarness(config)
    {
        transport->fail(u"Verbindungsfehler:"_s);
        form->show();
        shown = QTest::qWaitForWindowExposed(form.get());
        requestsBefore = transport->requests.size();
    }

    QWidget* widget(const QString& name) const { return form->findChild<QWidget*>(name); }
    // The object name of the current page of Tabs, such as "DatenTab".
    QString screen() const { return form->Tabs->currentWidget()->objectName(); }
    void setScreen(const QString& name) { form->Tabs->setCurrentWidget(widget(name)); }
    QList<RestRequest> newRequests() const { return transport->requests.mid(requestsBefore); }
    // The first message box among the form's children; it stays a child after it closes, so
    // questionShown() also checks that it is visible.
    QMessageBox* question() const { return form->findChild<QMessageBox*>(); }
    bool questionShown() const { return question() && question()->isVisible(); }

    void click(const QString& button) { QTest::mouseClick(widget(button), Qt::LeftButton); }

    // A key stroke as the platform delivers it: the press, then the release
    // to the widget with the focus. True when the window consumed the release.
    bool stroke(const QString& target, Qt::Key key)
    {
        // The press goes through QTest, while the release is built and sent here so that its
        // accepted flag can be read back afterwards.
        QWidget* receiver = widget(target);
        QTest::keyPress(receiver, key);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(receiver, &release);
        return release.isAccepted();
    }

    // Scrolls the item into view first, so the centre point lies inside the viewport; the point is
    // in viewport coordinates, as mouse clicks on the viewport expect.
    QPoint cell(int row, int column) const
    {
        form->HistoryGrid->scrollToItem(form->HistoryGrid->item(row, column));
        return form->HistoryGrid->visualItemRect(form->HistoryGrid->item(row, column)).center();
    }
    void selectRow(int row)
    {
        // A click on column 0 of the row selects it.
        QTest::mouseClick(form->HistoryGrid->viewport(), Qt::LeftButton, {}, cell(row, 0));
    }

    bool shown = false;
    qsizetype requestsBefore = 0;
};

// Translates the key name before the '@' in an action string; an unknown name yields the zero key
// that QHash::value returns by default.
Qt::Key keyNamed(const QString& name)
{
    static const QHash<QString, Qt::Key> keys{
        {u"Return"_s, Qt::Key_Return}, {u"Enter"_s, Qt::Key_Enter}, {u"Escape"_s, Qt::Key_Escape},
        {u"Back"_s, Qt::Key_Back},     {u"F5"_s, Qt::Key_F5},
    };
    return keys.value(name);
}

// Applied url is Address/a; history row 0 holds that same address, row 1 holds Address/b, and row
// 2 is empty.
QString historyConfig()
{
    return u"[cfg]\nurl=%1/a\nnhistory=3\nprojekt0=A\nmessung0=a\nurl0=%1/a\n"
           u"projekt1=B\nmessung1=b\nurl1=%1/b\nprojekt2=\nmessung2=\nurl2=\n"_s.arg(Address);
}

} // namespace

class TestNavigation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transitions_data();
    void transitions();
    void exitQuestion();
    void exitQuestionByKeys();
    void exitQuestionStartsAtOk_data();
    void exitQuestionStartsAtOk();
    void standardTextsInGerman();
    void histBtnLeavesFocusInUrlEdit();
    void addressChangeWhileProjectRuns();
    void historyPick_data();
    void historyPick();
    void pickedAddressLoads();
};

// Each row lists the start screen, the typed text, the action, whether the keyboard is up, the
// screen expected afterwards, whether a project request goes out, and whether the exit question
// shows.
void TestNavigation::transitions_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("edit");   // text typed into UrlEdit first; null: none
    QTest::addColumn<QString>("action"); // a button, or "Key@widget"
    QTest::addColumn<bool>("keyboardUp");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("request"); // a project request for the edited address
    QTest::addColumn<bool>("question");

    // A null QString means nothing is typed, while u""_s (empty but not null) means the edit is
    // cleared.
    const QString none;
    const QString changed = u"http://127.0.0.1:9/neu"_s;
    const QString data = u"DatenTab"_s, settings = u"EinstTab"_s, history = u"HistoryTab"_s;

    QTest::addRow("data: EinstBtn")
        << data << none << u"EinstBtn"_s << false << settings << false << false;
    QTest::addRow("data: Enter does nothing")
        << data << none << u"Return@DatenScroll"_s << false << data << false << false;
    QTest::addRow("data: keypad Enter does nothing")
        << data << none << u"Enter@DatenScroll"_s << false << data << false << false;
    QTest::addRow("data: back asks")
        << data << none << u"Back@DatenScroll"_s << false << data << false << true;
    QTest::addRow("data: Escape asks")
        << data << none << u"Escape@DatenScroll"_s << false << data << false << true;
    // With the keyboard up, Back only hides it; no exit question follows.
    QTest::addRow("data: back hides the keyboard only")
        << data << none << u"Back@DatenScroll"_s << true << data << false << false;
    QTest::addRow("settings: BackBtn, unchanged")
        << settings << none << u"BackBtn"_s << false << data << false << false;
    // A changed address keeps the settings screen open and sends one project request for it.
    QTest::addRow("settings: BackBtn, changed")
        << settings << changed << u"BackBtn"_s << false << settings << true << false;
    // A difference in letter case alone counts as a change.
    QTest::addRow("settings: BackBtn, letter case changed")
        << settings << u"HTTP://127.0.0.1:9"_s << u"BackBtn"_s << false << settings << true
        << false;
    QTest::addRow("settings: BackBtn, emptied")
        << settings << u""_s << u"BackBtn"_s << false << settings << true << false;
    QTest::addRow("settings: Enter, unchanged")
        << settings << none << u"Return@UrlEdit"_s << false << data << false << false;
    QTest::addRow("settings: keypad Enter, changed")
        << settings << changed << u"Enter@UrlEdit"_s << false << settings << true << false;
    QTest::addRow("settings: HistBtn")
        << settings << none << u"HistBtn"_s << false << history << false << false;
    // Back leaves the screen without applying the typed address: no request, and the URL stays
    // Address.
    QTest::addRow("settings: back leaves the edit unapplied")
        << settings << changed << u"Back@UrlEdit"_s << false << data << false << false;
    QTest::addRow("settings: Escape leaves the edit unapplied")
        << settings << changed << u"Escape@UrlEdit"_s << false << data << false << false;
    QTest::addRow("settings: back hides the keyboard only")
        << settings << changed << u"Back@UrlEdit"_s << true << settings << false << false;
    // F5 is not consumed and passes on; every other key in these rows is consumed.
    QTest::addRow("history: other keys pass")
        << history << none << u"F5@HistoryGrid"_s << false << history << false << false;
    QTest::addRow("history: HistBackBtn")
        << history << none << u"HistBackBtn"_s << false << settings << false << false;
    QTest::addRow("history: back")
        << history << none << u"Back@HistoryGrid"_s << false << settings << false << false;
    QTest::addRow("history: Escape")
        << history << none << u"Escape@HistoryGrid"_s << false << settings << false << false;
    QTest::addRow("history: back hides the keyboard only")
        << history << none << u"Back@HistoryGrid"_s << true << history << false << false;
    // OK without a selected row does nothing.
    QTest::addRow("history: HistOkBtn, no selection")
        << history << none << u"HistOkBtn"_s << false << history << false << false;
    QTest::addRow("history: Enter, no selection")
        << history << none << u"Return@HistoryGrid"_s << false << history << false << false;
}

void TestNavigation::transitions()
{
    QFETCH(QString, start);
    QFETCH(QString, edit);
    QFETCH(QString, action);
    QFETCH(bool, keyboardUp);
    QFETCH(QString, screen);
    QFETCH(bool, request);
    QFETCH(bool, question);

    KeyboardStandIn keyboard;
    Navigation n;
    QVERIFY(n.shown);
    n.setScreen(start);
    if (!edit.isNull())
        n.form->UrlEdit->setText(edit);
    // Set after the screen and text are prepared, so that only the action meets the raised
    // keyboard.
    keyboard.visible = keyboardUp;

    if (action.contains(u'@')) {
        const QString key = action.section(u'@', 0, 0);
        const bool consumed = n.stroke(action.section(u'@', 1), keyNamed(key));
        QCOMPARE(consumed, key != u"F5"_s);
    } else {
        n.click(action);
    }

    QCOMPARE(n.screen(), screen);
    QCOMPARE(n.questionShown(), question);
    // Every row ends with the keyboard hidden: either it was never up, or Back hid it.
    QCOMPARE(keyboard.visible, false);
    const QString typed = edit.isNull() ? Address : edit;
    QCOMPARE(n.form->UrlEdit->text(), typed); // never reset by leaving the screen
    // A request row expects exactly one new request, a project request, and the typed text as the
    // applied URL; in all other rows the URL stays Address.
    if (request) {
        QCOMPARE(n.newRequests().size(), 1);
        QVERIFY(n.lastWasProject());
        QCOMPARE(n.state().URL, typed);
    } else {
        QVERIFY(n.newRequests().isEmpty());
        QCOMPARE(n.state().URL, Address);
    }
}

// Back on the data screen asks; Cancel keeps the window on the data screen, and OK hides it.
void TestNavigation::exitQuestion()
{
    Navigation n;
    QVERIFY(n.shown);

    n.stroke(u"DatenScroll"_s, Qt::Key_Back);
    QMessageBox* box = n.question();
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->text(), u"Zezevid beenden?"_s);
    QCOMPARE(box->icon(), QMessageBox::Question);
    // The question offers exactly OK and Cancel, with OK as the default.
    QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));

    QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    QVERIFY(!box->isVisible());
    QVERIFY(n.form->isVisible());
    QCOMPARE(n.screen(), u"DatenTab"_s);

    n.stroke(u"DatenScroll"_s, Qt::Key_Back);
    QVERIFY(n.questionShown());
    QTest::mouseClick(n.question()->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(!n.form->isVisible());
}

void TestNavigation::exitQuestionByKeys()
{
    Navigation n;
    QVERIFY(n.shown);

    n.stroke(u"DatenScroll"_s, Qt::Key_Escape);
    QVERIFY(n.questionShown());

    // Escape closes the question on its press; its release then reaches the
    // main window and must not ask again.
    QTest::keyPress(n.question(), Qt::Key_Escape);
    QVERIFY(!n.questionShown());
    QTest::keyRelease(n.widget(u"DatenScroll"_s), Qt::Key_Escape);
    QVERIFY(!n.questionShown());
    QVERIFY(n.form->isVisible());

    n.stroke(u"DatenScroll"_s, Qt::Key_Escape);
    QVERIFY(n.questionShown());
    // Return on the default button (OK) confirms and hides the window.
    QTest::keyClick(n.question()->defaultButton(), Qt::Key_Return);
    QVERIFY(!n.form->isVisible());
}

// Two ways to leave the question with Cancel: by a click, or by moving the focus there and
// pressing Escape.
void TestNavigation::exitQuestionStartsAtOk_data()
{
    QTest::addColumn<bool>("tabToCancel");
    QTest::addRow("Cancel clicked") << false;
    QTest::addRow("focus moved to Cancel, then Escape") << true;
}

// However the last question ended, Enter at the next one means OK.
void TestNavigation::exitQuestionStartsAtOk()
{
    QFETCH(bool, tabToCancel);
    Navigation n;
    QVERIFY(n.shown);
    // The window must be active for the question box to get the keyboard focus that the test
    // follows.
    QApplication::setActiveWindow(n.form.get());
    QVERIFY(QTest::qWaitForWindowActive(n.form.get()));

    n.stroke(u"DatenScroll"_s, Qt::Key_Escape);
    QMessageBox* box = n.question();
    QVERIFY(box && box->isVisible());
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    QAbstractButton* cancel = box->button(QMessageBox::Cancel);
    QVERIFY(QTest::qWaitForWindowActive(box));
    QTRY_COMPARE(QApplication::focusWidget(), ok);
    if (tabToCancel) {
        // Tab is pressed at most four times until Cancel has the focus, whatever the tab order of
        // the box.
        for (int i = 0; i < 4 && QApplication::focusWidget() != cancel; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), cancel);
        // The press closes the box while Cancel has the focus; the release goes to the main
        // window, as in exitQuestionByKeys.
        QTest::keyPress(cancel, Qt::Key_Escape);
        QTest::keyRelease(n.widget(u"DatenScroll"_s), Qt::Key_Escape);
    } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
    }
    QVERIFY(!n.questionShown());
    QVERIFY(n.form->isVisible());

    n.stroke(u"DatenScroll"_s, Qt::Key_Escape);
    QVERIFY(n.questionShown());
    // The same box object shows again, and its default and focus are back on OK, whichever way it
    // closed before.
    QVERIFY(QTest::qWaitForWindowActive(box));
    QCOMPARE(box->defaultButton(), ok);
    QTRY_COMPARE(QApplication::focusWidget(), ok);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!n.form->isVisible());
}

// The standard texts of dialogs and edit boxes read German, as the program's own do.
void TestNavigation::standardTextsInGerman()
{
    // The German standard texts are installed on the application before the form is built.
    QVERIFY(installGermanStandardTexts(*QCoreApplication::instance()));
    Navigation n;
    QVERIFY(n.shown);

    n.stroke(u"DatenScroll"_s, Qt::Key_Escape);
    QVERIFY(n.questionShown());
    QCOMPARE(n.question()->button(QMessageBox::Ok)->text(), u"OK"_s);
    QCOMPARE(n.question()->button(QMessageBox::Cancel)->text(), u"Abbrechen"_s);
    QTest::mouseClick(n.question()->button(QMessageBox::Cancel), Qt::LeftButton);

    // The caller owns the menu returned by createStandardContextMenu, so unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(n.form->UrlEdit->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().remove(u'&').section(u'\t', 0, 0);
    }
    QVERIFY2(texts.contains(u"Rückgängig"_s) && texts.contains(u"Einfügen"_s) &&
                 texts.contains(u"Alles auswählen"_s),
             qPrintable(texts.join(u", "_s)));
}

// Pressing HistBtn must not take the focus from UrlEdit; only the release switches to the history
// screen.
void TestNavigation::histBtnLeavesFocusInUrlEdit()
{
    Navigation n;
    QVERIFY(n.shown);
    n.setScreen(u"EinstTab"_s);
    QApplication::setActiveWindow(n.form.get());
    QVERIFY(QTest::qWaitForWindowActive(n.form.get()));
    n.form->UrlEdit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), n.form->UrlEdit);

    QTest::mousePress(n.form->HistBtn, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), n.form->UrlEdit);
    QTest::mouseRelease(n.form->HistBtn, Qt::LeftButton);
    QCOMPARE(n.screen(), u"HistoryTab"_s);
    QVERIFY(!n.form->HistBtn->hasFocus());
}

// The start-up request is still unanswered, so pressing BackBtn with a changed address sends
// nothing yet and stays on the settings screen; overlaps == 0 shows that no two requests were out
// at once.
void TestNavigation::addressChangeWhileProjectRuns()
{
    FormHarness h(loopbackConfig(Address)); // the start-up request is still out
    const qsizetype before = h.transport->requests.size();
    h.form->Tabs->setCurrentWidget(h.form->EinstTab);
    h.form->UrlEdit->setText(u"http://127.0.0.1:9/neu"_s);
    QTest::mouseClick(h.form->findChild<QToolButton*>(u"BackBtn"_s), Qt::LeftButton);

    QCOMPARE(h.transport->requests.size(), before);
    QCOMPARE(h.form->Tabs->currentWidget(), h.form->EinstTab);
    QCOMPARE(h.transport->overlaps, 0);

    // The deferred ask goes out for the new address once the old cycle ends.
    h.transport->fail(u"Verbindungsfehler:"_s);
    // Once the old request fails, exactly one project request goes out for the new address.
    QCOMPARE(h.transport->requests.size(), before + 1);
    QVERIFY(h.lastWasProject());
    QCOMPARE(h.state().URL, u"http://127.0.0.1:9/neu"_s);
}

// Picking the address in use switches to the data screen without a request; any other row, even an
// empty one, sends a project request and stays on the history screen until a reply comes.
void TestNavigation::historyPick_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("request");

    const QString data = u"DatenTab"_s, history = u"HistoryTab"_s;
    QTest::addRow("OK, address in use") << u"HistOkBtn"_s << 0 << data << false;
    QTest::addRow("OK, other address") << u"HistOkBtn"_s << 1 << history << true;
    QTest::addRow("OK, empty row") << u"HistOkBtn"_s << 2 << history << true;
    QTest::addRow("Enter, other address") << u"Return"_s << 1 << history << true;
    QTest::addRow("double click, address in use") << u"double click"_s << 0 << data << false;
    QTest::addRow("double click, other address") << u"double click"_s << 1 << history << true;
}

void TestNavigation::historyPick()
{
    QFETCH(QString, how);
    QFETCH(int, row);
    QFETCH(QString, screen);
    QFETCH(bool, request);

    Navigation n(historyConfig());
    QVERIFY(n.shown);
    n.setScreen(u"EinstTab"_s);
    n.click(u"HistBtn"_s);
    // Column 2 holds the address of the row.
    const QString picked = n.form->HistoryGrid->item(row, 2)->text();

    if (how == u"double click") {
        // The first click of a double click selects the row.
        const QPoint at = n.cell(row, 2);
        QTest::mouseClick(n.form->HistoryGrid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(n.form->HistoryGrid->viewport(), Qt::LeftButton, {}, at);
    } else {
        n.selectRow(row);
        if (how == u"Return")
            n.stroke(u"HistoryGrid"_s, Qt::Key_Return);
        else
            n.click(how);
    }

    // Whichever way it was picked, UrlEdit and the applied URL both take the picked address.
    QCOMPARE(n.form->UrlEdit->text(), picked);
    QCOMPARE(n.screen(), screen);
    QCOMPARE(n.newRequests().size(), request ? 1 : 0);
    QCOMPARE(n.state().URL, picked);
    // Picking alone leaves the history as it was.
    QCOMPARE(n.form->HistoryGrid->item(0, 2)->text(), Address + u"/a"_s);
}

// Picks row 1 (Address/b) and lets the reply succeed; the data screen then opens, the new entry
// moves to the top of the history ahead of Address/a, and the configuration stores url=Address/b.
void TestNavigation::pickedAddressLoads()
{
    Navigation n(historyConfig());
    QVERIFY(n.shown);
    n.setScreen(u"HistoryTab"_s);
    n.selectRow(1);
    n.click(u"HistOkBtn"_s);
    QCOMPARE(n.screen(), u"HistoryTab"_s);

    // The successful project reply is what leaves the history screen; the name and the measurement
    // in the top row come from projectReply().
    n.transport->reply(200, projectReply());
    QCOMPARE(n.screen(), u"DatenTab"_s);
    QTableWidget* grid = n.form->HistoryGrid;
    QCOMPARE(grid->item(0, 0)->text(), u"Musterhaus"_s);
    QCOMPARE(grid->item(0, 1)->text(), u"Winter"_s);
    QCOMPARE(grid->item(0, 2)->text(), Address + u"/b"_s);
    QCOMPARE(grid->item(1, 2)->text(), Address + u"/a"_s);
    QVERIFY(n.home.readConfig().contains(u"\nurl=%1/b\n"_s.arg(Address)));
}

KVR_TEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
