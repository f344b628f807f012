#include "care/ui/CareUi.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "labels/LabelOutput.h"

#include <QVariantMap>

Q_DECLARE_METATYPE(QString*)

namespace qorv {

void showCareReport(const labels::Document& doc, QWidget*)
{
    labels::savePdfAndOpen(doc);
}

QString ShowDlgBorradoBlister(ScreenOpeners* screens, int idRecarga, int mode, QWidget*)
{
    if (!screens || !screens->contains(screenname::TakeSelector))
        return QString();
    QString answer;
    ScreenContext c = screens->context();
    c.arguments = {{QStringLiteral("idRecarga"), idRecarga},
                   {QStringLiteral("mode"), mode},
                   {QStringLiteral("result"), QVariant::fromValue(&answer)}};
    screens->open(screenname::TakeSelector, c);
    return answer;
}

} // namespace qorv
