/*
 * Lays out two in-memory tables and fills them from the drug-information service's notices. The
 * layout functions must have run on both tables before the fill, which appends rows by field name.
 */
#include "patients/DrugInfoTables.h"

#include "data/MemTable.h"
#include "rules/SharedUtils.h"

namespace qorv {

void BotPlus_DefMedicamentosFields(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("NombreMed"), FieldType::WideText, 150);
    t.createDataSet();
}

void BotPlus_DefMedMensajesFields(MemTable& t)
{
    t.clearFields();
    t.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("NombreMed"), FieldType::WideText, 150);
    t.addField(QStringLiteral("CODMES"), FieldType::WideText, 10);
    t.addField(QStringLiteral("MENSAJE"), FieldType::WideText, 200);
    t.createDataSet();
}

void BotPlus_MensajesPorMedicamento(DrugInfoService& service, const QStringList& codigos, MemTable& medicamentos,
                                    MemTable& detalle)
{
    if (!service.habilitado())
        return;
    for (const QString& code : codigos) {
        for (const DrugInfoService::Message& m : service.mensajes(code)) {
            if (m.codTipoMes != QLatin1String("117"))
                continue;
            // IDMedicamento holds the notice's code in this table, not a medicine's; the search
            // keeps a notice shared by several medicines to one row.
            if (medicamentos.locate(QStringList{QStringLiteral("IDMedicamento")}, QVariantList{m.codMes.toInt()}) < 0)
                medicamentos.append(
                    {{QStringLiteral("IDMedicamento"), m.codMes.toInt()}, {QStringLiteral("NombreMed"), m.mensaje}});
            // The detail row carries the code with its check digit appended as text: 123456 with a
            // check digit of 7 becomes 1234567. A 0 is appended when no digit is obtained.
            const std::optional<int> digit = DigitoControl6(code.toLongLong());
            detalle.append(
                {{QStringLiteral("IDMedicamento"), QString(code + QString::number(digit.value_or(0))).toInt()},
                 {QStringLiteral("CODMES"), m.codMes},
                 {QStringLiteral("MENSAJE"), m.mensaje}});
        }
    }
}

} // namespace qorv
