// The chart's editor of one channel's limits: "unten", "oben" and the
// delay, with "Übernehmen" and "Entfernen", and beside them what is wrong
// with the input when it cannot be taken.
#pragma once

#include "common/channellimit.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

class ChartLimitsBar : public QWidget
{
    Q_OBJECT
public:
    // `makeButton` makes the buttons as the chart makes its own.
    ChartLimitsBar(const std::function<QToolButton*(const QString&, QWidget*)>& makeButton,
                   QWidget* parent = nullptr);

    // Edits the limit of `kanal` (the channel's label), starting from
    // `current`; a new one holds in every plant.
    void edit(const QString& kanal, const std::optional<ChannelLimit>& current);
    const QString& kanal() const { return m_kanal; }

Q_SIGNALS:
    void applied(const ChannelLimit& limit);
    void removed(const QString& kanal);
    // Escape in the editor: put it away, nothing taken.
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void apply();
    void showProblem(const QString& problem);

    QString m_kanal;
    QString m_projekt;
    QLabel* m_title;
    QLineEdit* m_unten;
    QLineEdit* m_oben;
    QLineEdit* m_delay;
    QToolButton* m_apply;
    QToolButton* m_remove;
    QLabel* m_problem;
};
