#pragma once
// The Spanish medicines agency's public REST service (CIMA): a medication's
// authorisation data, ingredients, excipients, routes, ATC codes,
// documents, notes, supply problems and information materials by national
// code. The replies are JSON; instants come as milliseconds since the epoch.
#include "catalogue/CimaHttp.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace qorv {

struct CimaDoc {
    int tipo = 0; // 1 technical sheet, 2 package leaflet
    QString url;
    bool secc = false;
    QString html;
};
struct CimaAtc {
    QString codigo, nombre;
    int nivel = 0;
};
struct CimaSustancia { // active ingredient or excipient
    int id = 0;
    QString codigo, nombre, cantidad, unidad;
    int orden = 0;
};
struct CimaVia {
    int id = 0;
    QString nombre;
};
struct CimaNota {
    int tipo = 0;
    QString num, referencia, asunto, url;
    QDateTime fecha; // invalid: none
};
struct CimaSuministro {
    QString nombre;
    QDate fini, ffin;
    bool activo = false;
    QString observ;
};
struct CimaMaterial {
    QString url, nombre;
    QDateTime fecha;
};

struct CimaMedicamento {
    QString nombre, nregistro, pactivos, labtitular, cpresc, formaFarmaceutica, formaFarmaceuticaSimplificada;
    bool comerc = false, conduc = false, triangulo = false, huerfano = false, biosimilar = false, ema = false,
         psum = false, materialesInf = false, notas = false;
    QList<CimaDoc> docs;
    QList<CimaAtc> atcs;
    QList<CimaSustancia> principiosActivos;
    QList<CimaSustancia> excipientes;
    QList<CimaVia> viasAdministracion;
};

// Seconds since 01/01/1970 00:00 UTC as a local date and time, with the
// time-zone offset of that date (summer or winter).
QDateTime FechaEpoca(qint64 seconds);

// Readers of the replies. False with `error` set when the text is not the
// JSON the request answers with; a missing key leaves its field empty.
bool LeerMedicamentoCima(const QByteArray& json, CimaMedicamento& out, QString* error);
bool LeerNotasCima(const QByteArray& json, QList<CimaNota>& out, QString* error);
bool LeerSuministroCima(const QByteArray& json, QList<CimaSuministro>& out, QString* error);
bool LeerMaterialesCima(const QByteArray& json, QList<CimaMaterial>& out, QString* error);

struct CimaSettings {
    QString baseUrl; // the service's https address (setting CIMASERVER of Qorv.ini)
    int timeoutMs = 20000;

    static QString defaultBaseUrl();
    static CimaSettings fromSettings();
};

// The four requests. Each returns false on a failed request (transport,
// certificate, status, time-out) or a reply that is not the expected JSON,
// with the reason in lastError().
class CimaClient {
public:
    explicit CimaClient(CimaSettings settings = CimaSettings::fromSettings());

    bool ConsultarMedicamento(const QString& codigo6, CimaMedicamento& out, bool* vacia = nullptr);
    bool ConsultarNotas(const QString& nregistro, QList<CimaNota>& out);
    bool ConsultarSuministro(const QString& codigo6, QList<CimaSuministro>& out);
    bool ConsultarMateriales(const QString& nregistro, QList<CimaMaterial>& out);
    QString lastError() const { return m_error; }

private:
    bool get(const QString& pathAndQuery, QByteArray& body);
    CimaSettings m_settings;
    QString m_error;
};

// The dialog's lookup of a code (what the labels, boxes and lists show).
struct CimaConsulta {
    QString cn; // the code as the box shows it afterwards
    bool consultado = false; // a request was made
    bool medicamentoLeido = false; // the medication request succeeded
    CimaMedicamento medicamento;
    QList<CimaNota> notas;
    QList<CimaSuministro> suministro;
    QList<CimaMaterial> materiales;
    bool verNotas = false, verSuministro = false, verMateriales = false;
    QStringList errores; // one "Error:" text per failed request
};

// UI_GetCIMAMedicamento: nothing unless the code has exactly 7 characters;
// then the first 6 are asked for, and notes, supply problems and materials
// when the medication says it has them. `onError` sees each failure as it
// happens.
CimaConsulta ConsultarCodigoCima(const QString& codigo, CimaClient& client,
                                 const std::function<void(const QString&)>& onError = {});

// The technical sheet (1) or package leaflet (2) address of the documents;
// empty when there is none.
QString DocumentoCima(const QList<CimaDoc>& docs, int tipo);

// Opens a document address from a reply in the browser: only https
// addresses; false (and logged) for any other. The opener is a hook the
// screens install (the desktop's browser) and tests record.
using CimaDocumentOpener = std::function<void(const QUrl&)>;
void setCimaDocumentOpener(CimaDocumentOpener opener);
bool AbrirDocumentoCima(const QString& url);

} // namespace qorv
