#pragma once
// What the patient prints share: the report engine's names they are
// written with, the type their texts are set in and the colour an item
// takes from the report's scheme.
#include "labels/ReportForm.h"

#include <QColor>

namespace qorv {

using labels::BandedReport;
using labels::BandInfo;
using labels::BandItems;
using labels::Document;
using labels::FontSpec;
using labels::Item;
using labels::LabelSettings;
using labels::layoutBanded;
using labels::makeQorvReport;
using labels::memoItem;
using labels::pictureItem;
using labels::PictureRole;
using labels::QorvReport;
using labels::reportSchemeColor;
using labels::reportValueColor;
using labels::shapeItem;
using labels::ShapeKind;
using labels::textItem;

// Arial (Liberation Sans) of `pt` points.
labels::FontSpec reportFont(double pt, bool bold = false);
// `i` drawn in `c`.
labels::Item tinted(labels::Item i, const QColor& c);

} // namespace qorv
