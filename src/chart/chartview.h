// The value-history chart of one channel, with up to three more channels of
// its group beside it: range buttons, a plot painted with QPainter (min-max
// band where many readings share a pixel column, gaps left open), a legend
// and a CSV export. It reads through a HistoryStore connection of its own
// with a short busy time-out, on the thread it lives on; recording goes on
// elsewhere.
#pragma once

#include "chart/chartmath.h"
#include "chart/chartzoom.h"
#include "common/channellimit.h"
#include "history/historytypes.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ChartLimitsBar;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QMessageBox;
class QPainter;
class QToolButton;
class HistoryStore;

// The painted part: axes, grid, series and legend.
class ChartPlot : public QWidget
{
    Q_OBJECT
public:
    struct Series
    {
        QString label;
        HistoryRange range;
        QString unit = {};
        int axis = 0; // 0: the left value axis, 1: the right one
        // The limits the user set, drawn as lines, and the stored times the
        // series was beyond them, shaded.
        std::optional<double> lower = {};
        std::optional<double> upper = {};
        QList<AlarmPeriod> alarms = {};
    };

    explicit ChartPlot(QWidget* parent = nullptr);

    // What to show. `message` stands in the plot when there is nothing to draw.
    void setContent(qint64 fromMs, qint64 toMs, QList<Series> series, const QString& message);
    const QString& message() const { return m_message; }
    void setUtcOffset(UtcOffsetFunction offset);
    // The legend's entries, one per series in series order.
    void setLegend(QStringList labels);

    // The area inside the axes, in the widget's coordinates.
    QRect plotRect() const;
    static QColor seriesColor(int index);
    static QColor bandColor(int index);
    // The hatching of the times a series was beyond its limits.
    static QColor alarmColor();

Q_SIGNALS:
    // The plot's width changed: what was read has the wrong number of columns.
    void widthChanged();
    // Test hook: the plot was painted.
    void paintedForTests();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qint64 m_fromMs = 0;
    qint64 m_toMs = 1;
    QList<Series> m_series;
    QString m_message;
    UtcOffsetFunction m_offset = systemUtcOffset;
    QStringList m_legend;

    // Where each legend entry starts, and the height the legend takes.
    QList<QPoint> legendLayout(int& height) const;

    // A value axis with its labels, and the plot area sized to the labels.
    struct Axis
    {
        QString unit;
        int firstSeries = 0;
        ValueScale scale;
        QStringList labels;
        int width = 0; // of the widest label or the unit
    };
    struct Frame
    {
        QRect area;
        QList<Axis> axes;
    };
    Frame frame() const;

    // Painting, in this order: the legend, the axes with grid and labels,
    // and the series inside the plot area.
    void paintLegend(QPainter& p) const;
    void paintAxes(QPainter& p, const Frame& f, const QList<ChartMapping>& mappings) const;
    void paintSeries(QPainter& p, const QRect& area, const QList<ChartMapping>& mappings) const;
    void paintAlarms(QPainter& p, const QRect& area, const ChartMapping& mapping) const;
    void paintLimits(QPainter& p, const QRect& area, const QList<ChartMapping>& mappings) const;
};

class ChartView : public QWidget
{
    Q_OBJECT
public:
    // `historyPath`: the value history's file; opened on the first read.
    explicit ChartView(QString historyPath, QWidget* parent = nullptr);
    ~ChartView() override;

    // Tests pin the clock and the time zone, and choose the CSV file in
    // place of the file dialog, which would offer `suggestion`.
    void setClock(HistoryClock clock) { m_clock = std::move(clock); }
    void setUtcOffset(UtcOffsetFunction offset);
    void setCsvPathChooser(std::function<QString(const QString& suggestion)> chooser)
    {
        m_chooseCsvPath = std::move(chooser);
    }

    // Shows channel `shown` of `group` (the channels of one box, all of
    // `source` and of the plant `plant`, plantIdentity()), alone, over the
    // range picked last.
    void showChannel(const QString& source, const QString& plant, const QList<ChannelKey>& group,
                     int shown);
    // A note shown with the chart (empty: none), such as which clock the
    // recording uses.
    void setNote(const QString& note);
    // Recording is switched off in the configuration: a chart without
    // readings says so.
    void setRecordingOff(bool off);
    // A new reading was recorded: read again when it moves the chart by at
    // least a pixel column.
    void newReading();
    // Reads the shown range again, once, when the event loop next runs and
    // before the plot is painted again; several calls in between read once.
    // A hidden chart reads when it is shown.
    void refresh();

    // Indices into the group of the shown series, the opened one first.
    const QList<int>& shownSeries() const { return m_shown; }
    int rangeIndex() const { return m_range; }
    void setRange(int index);
    // Adds or removes a channel of the group; at most four are shown.
    void toggleSeries(int groupIndex);

    // Writes the shown range of the shown series to `path`; false with the
    // message shown when it could not.
    bool writeCsv(const QString& path);

    ChartPlot* plot() const { return m_plot; }

    // The limits the user set, of every channel; the chart draws those of
    // its series.
    void setLimits(QList<ChannelLimit> limits);
    // The limit that holds for channel `groupIndex` of the group in the
    // shown plant: the plant's own before one for every plant.
    std::optional<ChannelLimit> limitFor(int groupIndex) const;
    // Puts the limits editor away, with what was typed; false when it was
    // not open. Back and Escape do this before they leave the chart.
    bool closeLimitsEditor();

    // Buttons of a touch screen's size, at least 40 units each way.
    void setTouchTargets(bool on);
    // The whole of the picked range, ending now.
    TimeWindow rangeWindow() const;
    // What the plot shows: the picked range, or the part of it a pinch or a
    // pan chose (chartview_gestures.cpp); a double tap, a double click or
    // another range shows all of it again.
    TimeWindow shownWindow() const { return {m_fromMs, m_toMs}; }
    bool zoomed() const { return m_zoom.has_value(); }
    void setZoom(std::optional<TimeWindow> window);

Q_SIGNALS:
    // The back button.
    void closeRequested();
    // "Übernehmen" and "Entfernen" of the limits editor, for the channel
    // opened (the one the title names).
    void limitsEdited(const ChannelLimit& limit);
    void limitsRemoved(const QString& kanal);
    // Test hook: the history was read for the plot.
    void readForTests();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Readings recorded while another screen was shown are read on return.
    void showEvent(QShowEvent* event) override;

private:
    void fitSeriesRow();
    void installGestures();
    void applyTouchTargets();
    // The read refresh() asked for, if one is still due.
    void readIfPending();
    void read();
    void exportCsv();
    void editLimits();
    void rebuildSeriesButtons();
    void updateTitle();
    // The series' entry in the legend: its name, and its limits.
    QString legendLabel(int groupIndex) const;
    bool ensureOpen(QString& problem);
    std::optional<qint64> seriesId(int groupIndex);
    // The units of the shown series, the opened one's first.
    QStringList shownUnits() const;
    // The shortest range showing all of the opened channel's readings, or
    // the range picked last when it shows some.
    int openingRange();

    QString m_path;
    std::unique_ptr<HistoryStore> m_store;
    // Which file the store opened: the recording may replace the one at the path.
    QByteArray m_storeFile;
    bool m_recordingOff = false;
    HistoryClock m_clock;
    UtcOffsetFunction m_offset = systemUtcOffset;
    std::function<QString(const QString& suggestion)> m_chooseCsvPath;

    QString m_source;
    QString m_plant;
    QString m_note;
    QHash<int, qint64> m_seriesIds; // group index -> series, once found
    QList<ChannelKey> m_group;
    QList<int> m_shown;
    int m_range = DefaultChartRange;
    std::optional<TimeWindow> m_zoom;
    bool m_touchTargets = false;
    std::optional<int> m_pickedRange; // clicked in this run

    // A read is due, and one is queued in the event loop.
    bool m_readPending = false;
    bool m_readQueued = false;
    // The last read: its window, tier and when it ran.
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    qint64 m_bucketMs = 0;
    qint64 m_readAt = 0;
    bool m_drewNothing = true;
    HistoryTier m_tier = HistoryTier::Full;

    QLabel* m_title;
    QLabel* m_noteLabel;
    QToolButton* m_back;
    QToolButton* m_csv;
    QToolButton* m_limitsButton;
    ChartLimitsBar* m_limitsBar;
    QList<ChannelLimit> m_limits;
    QButtonGroup* m_rangeButtons;
    QScrollArea* m_seriesScroll;
    QWidget* m_seriesBar;
    QHBoxLayout* m_seriesLayout;
    ChartPlot* m_plot;
    QMessageBox* m_error = nullptr;
};
