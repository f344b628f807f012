#pragma once
// The tables the drug-information service's notices fill for the screens:
// the excipients of mandatory declaration of a set of medicines, one row
// per notice and one detail row per medicine and notice.
#include "rules/RulesLookups.h"

#include <QStringList>

namespace qorv {

class MemTable;

void BotPlus_DefMedicamentosFields(MemTable& t);
void BotPlus_DefMedMensajesFields(MemTable& t);
// The excipient notices (type "117") of each 6-digit code, asked one code
// after the other; nothing when the service is switched off.
void BotPlus_MensajesPorMedicamento(DrugInfoService& service, const QStringList& codigos, MemTable& medicamentos,
                                    MemTable& detalle);

} // namespace qorv
