#include "catalogue/ui/CatalogueUi.h"

#include "base/Language.h"
#include "catalogue/MedicinesAgency.h"
#include "labels/LabelOutput.h"
#include "machine/DispenserTcp.h"

#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QUrl>

namespace qorv {

bool outputCatalogueReport(const labels::Document& doc, const CatalogueReportOutput& output)
{
    if (output)
        return output(doc);
    return labels::savePdfAndOpen(doc);
}

void registerCatalogueUi()
{
    setCimaDocumentOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
}

} // namespace qorv
