// Screens, navigation and keys.
#include "app/davirarmainform.h"

#include "app/appmessages.h"
#include "app/platform.h"
#include "chart/chartview.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

namespace {

// Results of the exit question.
constexpr int ResultOk = 1;
constexpr int ResultCancel = 2;

// The question closes on the press of a key (Escape, Enter, back), and the
// release of that key then reaches the main window. It must not count there as
// a stroke of its own: Escape would ask again at once. So the question
// remembers the key that went down while it was up.
class ExitQuestion : public QMessageBox
{
public:
    explicit ExitQuestion(QWidget* parent)
        : QMessageBox(QMessageBox::Question, parent->windowTitle(), AppMessages::exitQuestion(),
                      QMessageBox::Ok | QMessageBox::Cancel, parent)
    {
        setObjectName(u"BeendenDialog"_s);
        setEscapeButton(QMessageBox::Cancel);
        installEventFilter(this);
        const QList<QWidget*> children = findChildren<QWidget*>();
        for (QWidget* child : children)
            child->installEventFilter(this);
    }

    // True, once, for the release of the key whose press this question saw.
    bool takeKeyDown(int key)
    {
        if (m_keyDown == 0 || m_keyDown != key)
            return false;
        m_keyDown = 0;
        return true;
    }

protected:
    // A dialog keeps the focus where the last showing left it, and a push
    // button with the focus becomes the default. After one Cancel, Enter would
    // cancel every later question; each showing starts again from OK.
    void showEvent(QShowEvent* event) override
    {
        m_keyDown = 0;
        setDefaultButton(QMessageBox::Ok);
        defaultButton()->setFocus();
        QMessageBox::showEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat())
                m_keyDown = key->key();
        } else if (event->type() == QEvent::KeyRelease) {
            if (static_cast<QKeyEvent*>(event)->key() == m_keyDown)
                m_keyDown = 0;
        }
        return QMessageBox::eventFilter(watched, event);
    }

private:
    int m_keyDown = 0;
};

// QLineEdit keeps the key releases it gets, so Enter and back typed in the
// address box would never reach the window. The relay offers each release to
// the window first; what the window does not take goes on to the widget.
class KeyReleaseRelay : public QObject
{
public:
    explicit KeyReleaseRelay(QWidget* window)
        : QObject(window)
        , m_window(window)
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        const bool wasAccepted = event->isAccepted();
        QCoreApplication::sendEvent(m_window, event);
        if (event->isAccepted())
            return true;
        event->setAccepted(wasAccepted);
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

void TDavirarMainForm::relayKeyReleases()
{
    UrlEdit->installEventFilter(new KeyReleaseRelay(this));
}

void TDavirarMainForm::EinstBtnClick()
{
    Tabs->setCurrentWidget(EinstTab);
}

void TDavirarMainForm::BackBtnClick()
{
    const QString t = UrlEdit->text();
    if (t != state().URL) {
        // The data screen comes back with the new project description.
        state().URL = t;
        Abfrage(true);
    } else {
        Tabs->setCurrentWidget(DatenTab);
    }
}

void TDavirarMainForm::HistBtnClick()
{
    Tabs->setCurrentWidget(HistoryTab);
}

void TDavirarMainForm::HistBackBtnClick()
{
    Tabs->setCurrentWidget(EinstTab);
}

bool TDavirarMainForm::FormKeyUp(Qt::Key Key)
{
    QWidget* const screen = Tabs->currentWidget();
    switch (Key) {
    case Qt::Key_Back:
    case Qt::Key_Escape: // the desktop's way back
        if (Platform::virtualKeyboardVisible()) {
            Platform::hideVirtualKeyboard();
            return true;
        }
        if (screen == HistoryTab)
            Tabs->setCurrentWidget(EinstTab);
        else if (screen == EinstTab)
            Tabs->setCurrentWidget(DatenTab); // the edited address waits for Enter or BackBtn
        else if (!(chartShown() && m_chart->closeLimitsEditor()) && !closeChart())
            openExitQuestion();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (screen == HistoryTab)
            HistOkBtnClick();
        else if (screen == EinstTab)
            BackBtnClick();
        return true;
    default:
        return false;
    }
}

void TDavirarMainForm::openExitQuestion()
{
    if (!BeendenDialog) {
        BeendenDialog = new ExitQuestion(this);
        connect(BeendenDialog, &QDialog::finished, this, [this](int result) {
            BeendenDialogClose(result == QMessageBox::Ok ? ResultOk : ResultCancel);
        });
    }
    if (!BeendenDialog->isVisible())
        BeendenDialog->open();
}

void TDavirarMainForm::BeendenDialogClose(int AResult)
{
    if (AResult == ResultOk)
        close();
}

void TDavirarMainForm::keyReleaseEvent(QKeyEvent* event)
{
    if (BeendenDialog && static_cast<ExitQuestion*>(BeendenDialog)->takeKeyDown(event->key())) {
        event->accept();
        return;
    }
    // Holding a key down repeats only its press; the stroke counts once.
    if (!event->isAutoRepeat() && FormKeyUp(Qt::Key(event->key()))) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}
