/*
 * Shows the care screens' reports, opens their documents after a check of file and type, and asks
 * for a take selection by way of the table of openers.
 */
#include "care/ui/ListingUi.h"
#include "app/ui/OpenDocument.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "care/Categories.h"
#include "labels/LabelOutput.h"

#include <QFileInfo>
#include <QVariantMap>

namespace qorv {

void showCareReport(const labels::Document& doc, QWidget* parent)
{
    labels::showReport(doc, parent);
}

bool isCareDocument(const QString& path)
{
    return QFileInfo(path).isFile() && isOfficeDocumentName(path);
}

bool openCareDocument(const QString& path)
{
    if (!isCareDocument(path))
        return false;
    return AbrirDocumento(path);
}

QString ShowDlgBorradoBlister(ScreenOpeners* screens, int idRecarga, int mode, QWidget*)
{
    if (!screens || !screens->contains(screenname::BorradoBlister))
        return QString();
    QVariantMap answer;
    ScreenContext c = screens->context();
    // The opener writes its answer through this pointer to a local map, so it has to finish before
    // open() returns. A map left without "posoconsu" gives an empty string.
    c.arguments = {{QStringLiteral("idRecarga"), idRecarga},
                   {QStringLiteral("modo"), mode},
                   {QStringLiteral("result"), QVariant::fromValue(&answer)}};
    screens->open(screenname::BorradoBlister, c);
    return answer.value(QStringLiteral("posoconsu")).toString();
}

} // namespace qorv
