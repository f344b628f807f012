#pragma once
// Where the cloud service and the outside table service are, and whether
// the cloud features are on. The switches live in Qorv.ini [VERSION]
// (WEBQorv, PRODQorv); the addresses beside the wholesaler's in
// Qorv.ini [INSTALACION], each with a loopback default, the table service's
// token enciphered. Everything is read afresh on every call.
#include "base/IniKey.h"
#include "data/LoadSaveSettings.h"

#include <QString>

namespace qorv {

namespace inikeys {
// Qorv.ini, [INSTALACION]
extern const IniKey CloudProduction; // NUBEPRODUCCION: production endpoint, ends with "/"
extern const IniKey CloudStaging; // NUBEPRUEBAS: staging endpoint, ends with "/"
extern const IniKey TableServiceUrl; // AIRTABLEURL: the table service's address
extern const IniKey TableServiceBase; // AIRTABLEBASE: id of the patient-category base
extern const IniKey TableServiceToken; // AIRTABLETOKEN: its API token, stored enciphered
} // namespace inikeys

// EsWebActiva (WEBQorv is 1: the cloud features are shown and used) is the
// data module's, which writes the outbox rows only then.
// PRODQorv is 1: the production endpoint.
bool EsProduccionWeb();
// The production endpoint when PRODQorv is 1, else the staging one when
// WEBQorv is 1, else empty (the service is not configured). A base that
// does not end with "/" gets one.
QString UrlBaseNube();

// The bearer token and the pharmacy's tax id travel only over https: the
// reason a request to `url` is refused, naming the setting that holds the
// address (AIRTABLEURL for the table route, else NUBEPRODUCCION or
// NUBEPRUEBAS); empty when the address is https.
QString direccionNubeRechazada(const QString& route, const QString& url);

// The table address: address, "/v0/", base id, "/PacienteCategoria".
QString TablaPacienteCategoria();
QString TokenTablas();

} // namespace qorv
