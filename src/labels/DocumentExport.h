#pragma once
// A printed document as rows of text, for the preview's spreadsheet and
// word-processor exports of the reports that have them: on each page, in
// page order, the texts that print (white and hidden fields left out) are
// gathered into rows by their top edge and into cells by their left edge;
// every line of a memo is a row of its own.
#include "labels/Page.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace qorv::labels {

std::vector<QStringList> documentRows(const Document& doc);

// Both write the whole file or nothing (an older file of that name stays
// until the new one is complete). False with `error` set when they fail.
bool exportXlsx(const Document& doc, const QString& fileName, QString* error);
bool exportRtf(const Document& doc, const QString& fileName, QString* error);

// The RTF text of the rows (Windows-1252 escapes for what is not ASCII).
QByteArray rtfOfRows(const std::vector<QStringList>& rows);

} // namespace qorv::labels
