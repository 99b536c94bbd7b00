// What the address box tells an input method (an on-screen keyboard above
// all): that an address is typed, with no capital at the start and no word
// suggestions, and that Enter finishes the input, besides the box's own
// answers, which must survive the addition.

#include "formharness.h"
#include "testmain.h"

#include "app/davirarmainform.h"
#include "app/platform.h"

#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAddressEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersTheInputMethod();
};

void TestAddressEdit::answersTheInputMethod()
{
    FormHarness h(loopbackConfig(u"http://127.0.0.1:4711"_s));
    QLineEdit* edit = h.form->UrlEdit;
    Platform::prepareAddressEdit(edit);
    h.form->EinstBtnClick();
    h.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
    edit->setFocus();
    edit->setCursorPosition(7);

    QInputMethodQueryEvent query(Qt::ImEnterKeyType | Qt::ImHints | Qt::ImSurroundingText |
                                 Qt::ImCursorPosition | Qt::ImEnabled);
    QCoreApplication::sendEvent(edit, &query);
    QCOMPARE(query.value(Qt::ImEnterKeyType).toInt(), int(Qt::EnterKeyDone));
    const auto hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
    QVERIFY(hints.testFlag(Qt::ImhUrlCharactersOnly));
    QVERIFY(hints.testFlag(Qt::ImhNoAutoUppercase));
    QVERIFY(hints.testFlag(Qt::ImhNoPredictiveText));
    QCOMPARE(query.value(Qt::ImSurroundingText).toString(), u"http://127.0.0.1:4711"_s);
    QCOMPARE(query.value(Qt::ImCursorPosition).toInt(), 7);
    QVERIFY(query.value(Qt::ImEnabled).toBool());
}

KVR_TEST_MAIN(TestAddressEdit)
#include "tst_addressedit.moc"
