// The chart as the screen shows it, for tests that read its pixels.
#pragma once

#include "chart/chartview.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

// `widget` grabbed once the reads that changes queued have run.
inline QImage grabShown(QWidget& widget)
{
    QCoreApplication::sendPostedEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where the plot area of `chart`, inside its frame, lies in `within` (the
// chart itself or a window around it).
inline QRect plotAreaIn(const ChartView& chart, const QWidget& within)
{
    const ChartPlot* plot = chart.plot();
    return plot->plotRect().translated(plot->mapTo(&within, QPoint())).adjusted(1, 1, -1, -1);
}
