/*
 * Builds a single-series line chart inside a plain widget and feeds it from a PointStore that
 * keeps every sample. append stores each sample, passes it to the series only while its X is
 * within the hidden bottom axis's range, and rescales the left axis only when the new Y lies
 * outside the range so far. clear empties both and resets the axis. count, pointAt and points read
 * from the store, while drawnCount reads from the series, so the two differ once more than
 * VisibleMax + 1 samples have arrived.
 */
#include "diagnostics/chartform.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <QVBoxLayout>

TelemetryChart::TelemetryChart(QWidget* parent)
    : QWidget(parent), chart_(new QChart), Series1(new QLineSeries), bottom_(new QValueAxis),
      left_(new QValueAxis)
{
    chart_->setTitle(QStringLiteral("TChart"));
    chart_->legend()->hide();
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->setBackgroundRoundness(0);
    chart_->setDropShadowEnabled(false);

    Series1->setObjectName(QStringLiteral("Series1"));
    Series1->setColor(QColor(0, 128, 0));
    Series1->setPointLabelsFormat(QStringLiteral("0"));
    Series1->setPointLabelsVisible(false);
    chart_->addSeries(Series1);

    // The first point is always X = 0, so the minimum the data gives is 0.
    bottom_->setRange(0, VisibleMax);
    bottom_->setVisible(false);
    chart_->addAxis(bottom_, Qt::AlignBottom);
    chart_->addAxis(left_, Qt::AlignLeft);
    Series1->attachAxis(bottom_);
    Series1->attachAxis(left_);
    updateLeftAxis();

    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing, false);
    view_->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

void TelemetryChart::append(float y)
{
    // X is the count before this sample is stored, so the first sample after creation or clear()
    // gets X = 0.
    const int x = count();
    // Decided before the sample goes into the store, against the range seen so far; a sample
    // inside that range leaves the axis alone, which spares a rescale on most polls.
    const bool widens = store_.empty() || y < store_.minY() || y > store_.maxY();
    store_.append(y);
    // With VisibleMax = 500 the series takes X = 0..500, so it holds 501 points at most; later
    // samples live only in the store.
    if (x <= VisibleMax)
        Series1->append(x, double(y));
    if (widens)
        updateLeftAxis();
}

void TelemetryChart::clear()
{
    store_.clear();
    Series1->clear();
    updateLeftAxis();
}

int TelemetryChart::count() const
{
    return int(store_.size());
}

QPointF TelemetryChart::pointAt(int i) const
{
    return QPointF(i, double(store_.y(std::size_t(i))));
}

QList<QPointF> TelemetryChart::points() const
{
    QList<QPointF> all;
    all.reserve(count());
    for (int i = 0; i < count(); ++i)
        all.append(pointAt(i));
    return all;
}

int TelemetryChart::drawnCount() const
{
    return int(Series1->count());
}

void TelemetryChart::updateLeftAxis()
{
    if (store_.empty()) {
        // With no points the axis gets a fixed 0..1 span.
        left_->setRange(0, 1);
        return;
    }
    double lo = store_.minY(), hi = store_.maxY();
    if (lo == hi) { // a flat line still needs a span to sit in
        // For example, samples that are all 3.0 give the axis a span of 2..4.
        lo -= 1;
        hi += 1;
    }
    left_->setRange(lo, hi);
}
