#include "settings/Preferences.h"

#include "base/IniFile.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/ColumnList.h"
#include "settings/Settings.h"
#include "base/SharedChecks.h"
#include "base/TextCipher.h"

#include <QDir>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qorv {

TPreferences* Preferences = nullptr;

namespace {

const QString kLogPrefix = QStringLiteral(": PREFERENCIAS: ");
// Installation values that replace the service defaults of the key table.
const QString kInstallationSection = QStringLiteral("INSTALACION");

void logProblem(const QString& text)
{
    LogWrite(kLogPrefix + text);
}

// The key of a Param line: the text before its first "="; empty when the
// line has none.
QString lineKey(const QString& line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

bool parseReal(const QString& text, double* value)
{
    bool ok = false;
    const QString t = text.trimmed();
    double v = QLocale::system().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok) {
        // Written on a workstation with the other decimal separator.
        QString swapped = t;
        swapped.replace(QLatin1Char(','), QLatin1Char('.'));
        v = QLocale::c().toDouble(swapped, &ok);
    }
    if (ok)
        *value = v;
    return ok;
}

QString formatReal(double v)
{
    QLocale l = QLocale::system();
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(v, 'g', 15);
}

QString iniName(const PreferenceKey& k)
{
    return QLatin1String(k.iniName ? k.iniName : k.name);
}

} // namespace

// --- Derived values and rules --------------------------------------------

bool gestionaInventarioPais(const QString& pais)
{
    int n = 0;
    if (!parseIniInteger(pais, &n))
        return true;
    return !(n == 3 || n == 12 || n == 13 || n == 14);
}

QString plantillaEtiquetasPorFecha(const QDate& today)
{
    return today >= QDate(2014, 4, 1) ? QStringLiteral("Dosarion-m.003") : QStringLiteral("Dosarion-m.001");
}

QString carpetaPlantillasPais(const QString& pais, bool* ok)
{
    int n = 0;
    const bool isNumber = parseIniInteger(pais, &n);
    if (ok)
        *ok = isNumber;
    if (!isNumber)
        return {};
    static const char* const folders[] = {"ESP", "PRT", "FRA", "UK", "ITA", "SLO", "HOL"};
    QString base = QDir::cleanPath(programFolder()) + QLatin1Char('/');
    if (n >= 0 && n < int(std::size(folders)))
        return base + QLatin1String(folders[n]);
    return base;
}

QString documentoLimpiezaPais(const QString& pais)
{
    const QString base = QDir::cleanPath(programFolder()) + QLatin1Char('/');
    if (pais == QLatin1String("0"))
        return base + QStringLiteral("ESP/PNT_Limpieza_ES.pdf");
    if (pais == QLatin1String("1"))
        return base + QStringLiteral("PRT/PNT_Limpieza_PT.pdf");
    if (pais == QLatin1String("4"))
        return base + QStringLiteral("ITA/PNT_Limpieza_IT.pdf");
    return {};
}

QString codificarDireccion(const QString& address)
{
    // Param holds one key per line: every kind of line break must go.
    QString s = address;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" ||"));
    s.replace(QLatin1Char('\n'), QStringLiteral(" ||"));
    s.replace(QLatin1Char('\r'), QStringLiteral(" ||"));
    return s;
}

QString decodificarDireccion(const QString& stored)
{
    QString s = stored;
    s.replace(QStringLiteral(" ||"), QStringLiteral("\r\n"));
    return s;
}

// --- The object ----------------------------------------------------------

TPreferences::TPreferences(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
    FChanged = false;
    FLogCom = true;
    FServerMode = false;
    LoadFromDB();
}

TPreferences::TPreferences(DefaultsOnly)
{
    FChanged = false;
    FLogCom = true;
    FServerMode = false;
}

void TPreferences::setLogCom(bool value)
{
    if (value != FLogCom) {
        FLogCom = value;
        FChanged = true;
    }
}

void TPreferences::setServerMode(bool value)
{
    if (value != FServerMode) {
        FServerMode = value;
        FChanged = true;
    }
}

QString TPreferences::valueText(const QString& name) const
{
    const PreferenceKey* k = findKey(name);
    if (!k)
        return {};
    if (k->field == PrefField(&TPreferences::m_logComValue))
        return FLogCom ? QStringLiteral("1") : QStringLiteral("0");
    if (k->field == PrefField(&TPreferences::m_serverModeValue))
        return FServerMode ? QStringLiteral("1") : QStringLiteral("0");
    return std::visit(
        [this](auto member) -> QString {
            const auto& v = this->*member;
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, int>)
                return QString::number(v);
            else if constexpr (std::is_same_v<V, double>)
                return formatReal(v);
            else
                return v;
        },
        k->field);
}

bool TPreferences::setValueText(const QString& name, const QString& value)
{
    const PreferenceKey* k = findKey(name);
    if (!k)
        return false;
    bool ok = true;
    std::visit(
        [&](auto member) {
            auto& f = this->*member;
            using V = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<V, int>) {
                int v = 0;
                ok = parseIniInteger(value, &v);
                if (ok)
                    f = v;
            } else if constexpr (std::is_same_v<V, double>) {
                double v = 0;
                ok = parseReal(value, &v);
                if (ok)
                    f = v;
            } else {
                f = value;
            }
        },
        k->field);
    if (ok && k->field == PrefField(&TPreferences::m_logComValue))
        setLogCom(m_logComValue != 0);
    if (ok && k->field == PrefField(&TPreferences::m_serverModeValue))
        FServerMode = m_serverModeValue != 0;
    return ok;
}

namespace {

// What loading found in the CONF row.
struct ConfRow {
    bool read = false;
    QSqlRecord record;
};

ConfRow readConfRow(const QString& connectionName)
{
    ConfRow row;
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen()) {
        logProblem(QStringLiteral("la base de datos no está abierta; valores por defecto"));
        return row;
    }
    QString columns;
    try {
        columns = tableColumns(db, QStringLiteral("CONF"));
    } catch (const std::exception& e) {
        logProblem(QStringLiteral("no se ha podido leer CONF: ") + QString::fromUtf8(e.what()));
        return row;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM CONF LIMIT 1"))) {
        logProblem(QStringLiteral("no se ha podido leer CONF: ") + q.lastError().text());
        return row;
    }
    row.read = true;
    if (q.next())
        row.record = q.record();
    else
        logProblem(QStringLiteral("CONF no tiene ninguna fila; valores por defecto"));
    return row;
}

// An older column's value as text; null when the column is absent or Null.
QString columnText(const QSqlRecord& rec, const char* column)
{
    if (!column)
        return {};
    const int i = rec.indexOf(QLatin1String(column));
    if (i < 0 || rec.isNull(i))
        return {};
    return rec.value(i).toString();
}

int countActiveIngredientEntries(const QString& connectionName)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM medicamento WHERE IPRINACTIV = 1")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

} // namespace

bool TPreferences::LoadFromDB()
{
    const ConfRow row = readConfRow(m_connectionName);
    const QSqlRecord& rec = row.record;

    // 1. Param and the doctors' list.
    MParam = memoLines(columnText(rec, "Param"));
    ListaMedicos = memoLines(columnText(rec, "Medicos"));

    // 2. The first line of each key wins; report what cannot be a key line.
    QHash<QString, QString> values;
    for (const QString& line : std::as_const(MParam)) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            const QString name = line.trimmed();
            if (findKey(name))
                logProblem(QStringLiteral("línea sin \"=\" para la clave %1; se ignora").arg(name));
            else
                logProblem(QStringLiteral("línea sin \"=\" en Param; se conserva sin leerla"));
            continue;
        }
        const QString upper = line.left(eq).toUpper();
        if (values.contains(upper)) {
            if (findKey(upper))
                logProblem(QStringLiteral("clave %1 repetida; vale la primera línea").arg(line.left(eq)));
            continue;
        }
        values.insert(upper, line.mid(eq + 1));
    }

    // 3. Every key in table order: the keys a rule depends on come first.
    for (const PreferenceKey& k : keys()) {
        const QString name = QLatin1String(k.name);
        if (k.ini == PrefIni::OnlyIni)
            continue;
        const QString stored = values.value(name.toUpper());
        const bool missing = stored.isEmpty();

        // The value a missing or unreadable key takes.
        auto fallback = [&]() -> std::optional<QString> {
            const QString col = columnText(rec, k.column);
            if (!col.isNull())
                return col;
            switch (k.rule) {
            case PrefRule::None:
                return QString::fromLatin1(k.def);
            case PrefRule::LabelTemplate:
                return plantillaEtiquetasPorFecha(QDate::currentDate());
            case PrefRule::TemplateFolder: {
                bool ok = false;
                const QString folder = carpetaPlantillasPais(Pais, &ok);
                if (!ok)
                    return std::nullopt; // the field stays as it was
                return folder;
            }
            case PrefRule::CleaningProcedure:
                return documentoLimpiezaPais(Pais);
            case PrefRule::ActiveIngredients:
                return countActiveIngredientEntries(m_connectionName) > 0 ? QStringLiteral("1")
                                                                          : QStringLiteral("0");
            case PrefRule::PharmacyTaxId:
                return oNIF;
            case PrefRule::MachineKey:
            case PrefRule::MachineFtpPassword:
            case PrefRule::MachineFtpUser: {
                // The machine link's own setting, whose default is the
                // value used so far.
                const QString v = k.rule == PrefRule::MachineKey  ? inikeys::MachineKey.readEnciphered()
                    : k.rule == PrefRule::MachineFtpPassword ? inikeys::FtpPassword.readEnciphered()
                                                             : inikeys::FtpUser.read().trimmed();
                return v.isEmpty() ? QString::fromLatin1(k.def) : v;
            }
            case PrefRule::Installation: {
                const IniKey install{IniScope::Shared, kInstallationSection, name, QString::fromLatin1(k.def)};
                return install.read();
            }
            }
            return QString::fromLatin1(k.def);
        };

        std::optional<QString> text;
        if (missing) {
            text = fallback();
        } else if (k.kind == PrefKind::Enciphered) {
            const QString plain = DescifrarTexto(stored);
            if (plain == cipherFailureValue()) {
                logProblem(QStringLiteral("clave %1 no se puede descifrar; valor por defecto").arg(name));
                text = fallback();
            } else {
                text = plain;
            }
        } else {
            text = stored;
        }
        if (!text)
            continue;
        if (name == QLatin1String("ofDireccion"))
            text = decodificarDireccion(*text);
        if (k.rule == PrefRule::LabelTemplate && *text == QLatin1String("0"))
            text = QStringLiteral("Dosarion-m.000");

        if (!setValueText(name, *text)) {
            logProblem(QStringLiteral("valor de la clave %1 no válido; valor por defecto").arg(name));
            const std::optional<QString> def = fallback();
            if (!def || !setValueText(name, *def))
                setValueText(name, QString::fromLatin1(k.def));
        }
    }

    // 4. The workstation's section of the own INI file.
    const IniFile ini(ownIniPath());
    const QString section = inikeys::PreferencesSection;
    for (const PreferenceKey& k : keys()) {
        const QString key = iniName(k);
        switch (k.ini) {
        case PrefIni::None:
            break;
        case PrefIni::OverParam:
        case PrefIni::OnlyIni: {
            const QString current =
                k.ini == PrefIni::OverParam ? valueText(QLatin1String(k.name)) : QString::fromLatin1(k.def);
            if (std::holds_alternative<int TPreferences::*>(k.field)) {
                setValueText(QLatin1String(k.name),
                             QString::number(ini.readInteger(section, key, current.toInt())));
            } else {
                setValueText(QLatin1String(k.name), ini.readString(section, key, current));
            }
            break;
        }
        case PrefIni::IniThenParam: {
            const QString v = ini.readString(section, key, QString());
            if (!v.isEmpty())
                setValueText(QLatin1String(k.name), v);
            break;
        }
        }
    }

    // 5. The carried properties, the logo and the derived value.
    setLogCom(m_logComValue != 0);
    FServerMode = m_serverModeValue != 0;
    {
        const int i = rec.indexOf(QStringLiteral("LOGO"));
        LOGO = (i >= 0 && !rec.isNull(i)) ? rec.value(i).toByteArray() : QByteArray();
    }
    iGestionarInventario = gestionaInventarioPais(Pais);
    publishCloudIdentity();
    return row.read;
}

TPreferences::Snapshot TPreferences::snapshot() const
{
    Snapshot s;
    for (const PreferenceKey& k : keys())
        s.values.append({QLatin1String(k.name), valueText(QLatin1String(k.name))});
    s.logo = LOGO;
    s.doctors = ListaMedicos;
    return s;
}

void TPreferences::restore(const Snapshot& snapshot)
{
    for (const auto& [name, value] : snapshot.values)
        setValueText(name, value);
    LOGO = snapshot.logo;
    ListaMedicos = snapshot.doctors;
}

TPreferences::CloudIdentity TPreferences::cloudIdentity() const
{
    QMutexLocker lock(&m_cloudMutex);
    return m_cloud;
}

void TPreferences::publishCloudIdentity()
{
    QMutexLocker lock(&m_cloudMutex);
    m_cloud = CloudIdentity{oFarmaciaWeb, oNIF, oTokenFarmacia};
}

bool TPreferences::SavetoDB()
{
    iGestionarInventario = gestionaInventarioPais(Pais);
    publishCloudIdentity();
    m_logComValue = FLogCom ? 1 : 0;
    m_serverModeValue = FServerMode ? 1 : 0;

    // The previous stored value of a key, for a secret that cannot be
    // enciphered now.
    auto previousLine = [this](const QString& name) -> QString {
        for (const QString& line : std::as_const(MParam)) {
            if (lineKey(line).compare(name, Qt::CaseInsensitive) == 0)
                return line;
        }
        return {};
    };

    QStringList lines;
    for (const PreferenceKey& k : keys()) {
        if (!k.writtenToParam)
            continue;
        const QString name = QLatin1String(k.name);
        QString value = valueText(name);
        switch (k.kind) {
        case PrefKind::Enciphered: {
            const QString cipher = CifrarTexto(value);
            if (cipher.isEmpty() || cipher == cipherFailureValue()) {
                logProblem(QStringLiteral("clave %1 no se puede cifrar; se conserva el valor guardado").arg(name));
                const QString prev = previousLine(name);
                if (!prev.isEmpty()) {
                    lines << prev;
                    continue;
                }
                value = QString();
            } else {
                value = cipher;
            }
            break;
        }
        case PrefKind::Text:
        case PrefKind::TextFlag:
        case PrefKind::HeldEnciphered:
            if (name == QLatin1String("ofDireccion")) {
                value = codificarDireccion(value);
            } else {
                // A line break would split the key's line in two.
                static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
                value.replace(breaks, QStringLiteral(" "));
            }
            break;
        case PrefKind::Integer:
        case PrefKind::Real:
            break;
        }
        lines << name + QLatin1Char('=') + value;
    }

    // Lines this version does not know stay, in the order they were found.
    for (const QString& line : std::as_const(MParam)) {
        const QString key = line.contains(QLatin1Char('=')) ? lineKey(line) : line.trimmed();
        if (!findKey(key))
            lines << line;
    }

    // The workstation's keys go to the own INI file.
    bool ok = true;
    IniFile ini(ownIniPath());
    const QString section = inikeys::PreferencesSection;
    static const char* const iniOrder[] = {"ETIPRINTER", "ETIPRINTERGSCN", "WebCam", "HDMIDIR", "TRATAVER",
                                           "TipoCarga", "TipoBlister", "PEtiquetas", "iTomaSemanal",
                                           "IValTrataAuto"};
    for (const char* n : iniOrder) {
        const PreferenceKey* k = findKey(QLatin1String(n));
        if (!ini.writeString(section, iniName(*k), valueText(QLatin1String(n)))) {
            ok = false;
            logProblem(QStringLiteral("no se ha podido escribir %1 en el INI").arg(iniName(*k)));
        }
    }

    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen()) {
        logProblem(QStringLiteral("la base de datos no está abierta; no se han guardado"));
        return false;
    }
    const QString param = memoText(lines);
    const QString medicos = memoText(ListaMedicos);
    const QVariant logo = LOGO.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(LOGO);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE CONF SET Param = ?, Medicos = ?, LOGO = ?"));
    q.addBindValue(param);
    q.addBindValue(medicos);
    q.addBindValue(logo);
    if (!q.exec()) {
        logProblem(QStringLiteral("no se ha podido guardar CONF: ") + q.lastError().text());
        return false;
    }
    if (q.numRowsAffected() == 0) {
        QSqlQuery ins(db);
        ins.prepare(QStringLiteral("INSERT INTO CONF (Param, Medicos, LOGO) VALUES (?, ?, ?)"));
        ins.addBindValue(param);
        ins.addBindValue(medicos);
        ins.addBindValue(logo);
        if (!ins.exec()) {
            logProblem(QStringLiteral("no se ha podido crear la fila de CONF: ") + ins.lastError().text());
            return false;
        }
    }
    MParam = lines;
    return ok;
}

// --- The file form ---------------------------------------------------------

namespace {
struct FileKey {
    const char* name;
    const char* def;
};
// The subset of keys of the file form, in its order; its limits default to
// 0..100, and it has no older columns to fall back on.
const FileKey kFileKeys[] = {
    {"LogCom", "0"}, {"ServerMode", "0"}, {"HumedadMinima", "0"}, {"HumedadMaxima", "100"},
    {"TemperaturaMinima", "0"}, {"TemperaturaMaxima", "100"}, {"ofNombre", ""}, {"ofTitular", ""},
    {"ofDNI", ""}, {"ofTelefono", ""}, {"ofDireccion", ""}, {"ofEmail", ""}, {"ofWeb", ""}, {"ofCP", ""},
    {"ofCF", ""}, {"oNif", ""}, {"EtiquetasDX", "0"}, {"EtiquetasDY", "0"}, {"oFarmaciaWeb", ""},
    {"oTokenFarmacia", ""},
};
} // namespace

bool TPreferences::LoadFromFile(const QString& aFileName)
{
    const IniFile ini(aFileName);
    const QString section = inikeys::PreferencesSection;
    for (const FileKey& fk : kFileKeys) {
        const QString name = QLatin1String(fk.name);
        const QString def = QLatin1String(fk.def);
        const PreferenceKey* k = findKey(name);
        if (std::holds_alternative<int TPreferences::*>(k->field)) {
            setValueText(name, QString::number(ini.readInteger(section, name, def.toInt())));
        } else {
            QString v = ini.readString(section, name, def);
            if (name == QLatin1String("ofDireccion"))
                v = decodificarDireccion(v);
            setValueText(name, v);
        }
    }
    return ini.exists();
}

bool TPreferences::SaveToFile(const QString& aFileName)
{
    IniFile ini(aFileName);
    const QString section = inikeys::PreferencesSection;
    bool ok = true;
    for (const FileKey& fk : kFileKeys) {
        const QString name = QLatin1String(fk.name);
        QString v = valueText(name);
        if (name == QLatin1String("ofDireccion"))
            v = codificarDireccion(v); // a copy: the field keeps its line breaks
        ok = ini.writeString(section, name, v) && ok;
    }
    return ok;
}

// --- The global instance ---------------------------------------------------

bool CreatePreferences(const QString& connectionName)
{
    FreePreferences();
    if (inikeys::SaveCarDb.readInt() != 1)
        return false;
    Preferences = new TPreferences(connectionName);
    return true;
}

QString preferenceValue(const QString& name)
{
    return Preferences ? Preferences->valueText(name) : QString();
}

void FreePreferences()
{
    delete Preferences;
    Preferences = nullptr;
}

bool SavePreferences()
{
    return Preferences && Preferences->SavetoDB();
}

bool LoadPreferences()
{
    return Preferences && Preferences->LoadFromDB();
}

bool AplicarPaisInstalacion(int elegido)
{
    if (!Preferences)
        return false;
    int pais = elegido;
    if (pais < 0 && Preferences->Pais.trimmed().isEmpty())
        pais = inikeys::Country.readInt(-1);
    if (pais < 0 || Preferences->Pais == QString::number(pais))
        return false;
    Preferences->Pais = QString::number(pais);
    return SavePreferences();
}

} // namespace qorv
