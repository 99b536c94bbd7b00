// The configuration file and the address history.
#include "app/davirarmainform.h"

#include "app/alarmmonitor.h"
#include "settings/configfile.h"
#include "settings/inifile.h"
#include "settings/limitsconfig.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableWidget>

namespace {

// Cells show text and can be selected, never edited.
QTableWidgetItem* textCell()
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// The check box is drawn but, like every cell, cannot be changed by the user.
QTableWidgetItem* checkCell()
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
    return item;
}

} // namespace

void TDavirarMainForm::LoadConfig()
{
    // Start-up goes on with whatever is read; a configuration problem is
    // never reported.
    try {
        IniFile ini;
        ini.load(state().ConfFileName); // missing or unreadable: every key reads as missing
        const Configuration config = readConfiguration(ini);
        state().URL = config.url;
        m_recordHistory = config.recordHistory;
        showHistory(config.history);
        AddHistory(state().URL);
        UrlEdit->setText(state().URL);
        const LimitsConfiguration limits = readLimits(ini);
        alarms().setLimits(limits.limits, limits.silenceSeconds, limits.problems);
    } catch (...) {
    }
}

void TDavirarMainForm::SaveConfig()
{
    try {
        IniFile ini;
        // A file that exists but cannot be read would lose its other
        // sections and keys when rewritten; leave it as it is. The same goes
        // for what is no configuration file at all: a folder, a pipe, a
        // device, a file far too large.
        if (!ini.load(state().ConfFileName))
            return;
        writeConfiguration(ini, state().URL, m_addressHistory);
        ini.save(state().ConfFileName);
    } catch (...) {
    }
}

void TDavirarMainForm::AddHistory(const QString& Addr)
{
    HistoryTable table = m_addressHistory;
    addHistory(table, Addr, state().Projekt, state().Messung);
    showHistory(table);
}

void TDavirarMainForm::HistOkBtnClick()
{
    const QModelIndexList selected = HistoryGrid->selectionModel()->selectedRows();
    const int r = selected.isEmpty() ? -1 : selected.first().row();
    if (r < 0 || r >= m_addressHistory.size())
        return;
    UrlEdit->setText(m_addressHistory.at(r).url);
    BackBtnClick();
}

void TDavirarMainForm::HistoryGridCellDblClick(int, int)
{
    HistOkBtnClick();
}

void TDavirarMainForm::showHistory(const HistoryTable& table)
{
    m_addressHistory = table;
    HistoryGrid->setRowCount(static_cast<int>(table.size()));
    for (int r = 0; r < HistoryGrid->rowCount(); ++r) {
        const HistoryEntry& entry = table.at(r);
        const QString texts[] = {entry.projekt, entry.messung, entry.url};
        for (int c = 0; c < 3; ++c) {
            QTableWidgetItem* item = HistoryGrid->item(r, c);
            if (!item) {
                item = textCell();
                HistoryGrid->setItem(r, c, item);
            }
            item->setText(texts[c]);
        }
        // The check boxes stay with their row position; nothing reads them.
        if (!HistoryGrid->item(r, 3))
            HistoryGrid->setItem(r, 3, checkCell());
    }
}
