/*
 * A bar for editing one channel's limits: lower, upper and a delay in seconds. edit() fills the
 * fields from the channel's current limit and remembers the channel and its project. Übernehmen,
 * or Return in any field, reads the fields back: a problem shows in red text, otherwise applied
 * carries the new limit. Entfernen emits removed for the remembered channel, and Escape emits
 * dismissed.
 */
#include "chart/chartlimitsbar.h"

#include "chart/limitinput.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLineEdit* limitField(const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    // Wide enough for a value like "-12345,67" plus 12 pixels of frame and margin.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(u"-12345,67"_s) + 12);
    // The minimum width still holds, but the fields never claim more width than the layout gives
    // them.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return field;
}

} // namespace

ChartLimitsBar::ChartLimitsBar(
    const std::function<QToolButton*(const QString&, QWidget*)>& makeButton, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_unten(limitField(u"GrenzeUnten"_s, this))
    , m_oben(limitField(u"GrenzeOben"_s, this))
    , m_delay(limitField(u"GrenzeVerzoegerung"_s, this))
    , m_apply(makeButton(u"Übernehmen"_s, this))
    , m_remove(makeButton(u"Entfernen"_s, this))
    , m_problem(new QLabel(this))
{
    setObjectName(u"VerlaufGrenzen"_s);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_apply->setObjectName(u"GrenzeUebernehmen"_s);
    m_remove->setObjectName(u"GrenzeEntfernen"_s);
    m_problem->setObjectName(u"GrenzeFehler"_s);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    // Wrapped to the chart's width, never widening it.
    m_problem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A dark red text colour marks the message as an error.
    QPalette warning = m_problem->palette();
    warning.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    m_problem->setPalette(warning);
    m_problem->hide();

    auto* fields = new QGridLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(4);
    fields->setVerticalSpacing(0);
    // Each label sits above its field and is that field's buddy.
    const std::pair<QString, QLineEdit*> columns[] = {
        {u"unten"_s, m_unten}, {u"oben"_s, m_oben}, {u"Verzögerung (s)"_s, m_delay}};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(columns[i].first, this);
        label->setBuddy(columns[i].second);
        fields->addWidget(label, 0, i);
        fields->addWidget(columns[i].second, 1, i);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_apply);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addWidget(m_title);
    layout->addLayout(fields);
    layout->addWidget(m_problem);
    layout->addLayout(buttons);

    connect(m_apply, &QToolButton::clicked, this, &ChartLimitsBar::apply);
    for (QLineEdit* field : {m_unten, m_oben, m_delay})
        connect(field, &QLineEdit::returnPressed, this, &ChartLimitsBar::apply);
    // Sends the channel remembered by the last edit().
    connect(m_remove, &QToolButton::clicked, this, [this] { Q_EMIT removed(m_kanal); });
}

void ChartLimitsBar::edit(const QString& kanal, const std::optional<ChannelLimit>& current)
{
    m_kanal = kanal;
    // The project is kept so that apply() can hand it on with the new limit.
    m_projekt = current ? current->projekt : QString();
    m_title->setText(u"Grenzen für %1"_s.arg(kanal));
    const LimitFields fields = limitFields(current, QLocale());
    m_unten->setText(fields.unten);
    m_oben->setText(fields.oben);
    m_delay->setText(fields.verzoegerung);
    // A channel without a current limit has nothing to remove.
    m_remove->setEnabled(current.has_value());
    showProblem({});
}

void ChartLimitsBar::keyPressEvent(QKeyEvent* event)
{
    // The fields pass Escape on; the window would take it to leave the chart.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT dismissed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChartLimitsBar::apply()
{
    // Gives either a problem text or a complete ChannelLimit, built for the remembered channel and
    // project in the current locale's number format.
    const auto read = readLimitFields({m_unten->text(), m_oben->text(), m_delay->text()}, m_kanal,
                                      m_projekt, QLocale());
    if (const QString* problem = std::get_if<QString>(&read)) {
        showProblem(*problem);
        return;
    }
    showProblem({});
    // Emitted only for fields that parsed; the problem line is hidden again first.
    Q_EMIT applied(std::get<ChannelLimit>(read));
}

void ChartLimitsBar::showProblem(const QString& problem)
{
    m_problem->setText(problem);
    // An empty text hides the line, so no blank gap is left under the fields.
    m_problem->setVisible(!problem.isEmpty());
}

#include "moc_chartlimitsbar.cpp"
