/*
 * Keeps the pharmacy's settings in one object, loaded from a CONF row and the workstation's INI
 * file and saved back to both. Loading fills the fields from Param, older columns or defaults,
 * lets the INI file override some of them, and records what was read. Saving compares the fields
 * with that record and with the row as it now stands, so that a change made elsewhere can be kept
 * or reported as a conflict. A subset of the keys can also go to and from a file, and free
 * functions manage the global instance.
 */
#include "settings/Preferences.h"

#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "base/TextCipher.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "settings/Settings.h"

#include <QDir>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qorv {

// Null until CreatePreferences builds the object and again after FreePreferences, so code that
// uses it has to test it first.
TPreferences* Preferences = nullptr;

namespace {

const QString kLogPrefix = QStringLiteral(": PREFERENCIAS: ");
// Installation values that replace the service defaults of the key table.
const QString kInstallationSection = QStringLiteral("INSTALACION");

void logProblem(const QString& text)
{
    LogWrite(kLogPrefix + text);
}

// Tries the system locale, then the C locale, then the C locale with commas turned into points;
// value is written only on success. Where the system's decimal mark is a point, "39,5" fails the
// first two tries and reads as 39.5 in the third.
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
    // At most 15 significant digits and no thousands marks, so that parseReal can read the text
    // back. With a comma as the system's decimal mark, 39.5 becomes "39,5".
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
    // A country that does not read as a number keeps stock management on; only the four numbers
    // below turn it off.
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
    // The country number indexes this list, so the order of its entries must not change: "2" gives
    // FRA. A number outside the list gives the program folder itself, with ok still true; only a
    // text that is not a number gives an empty result.
    static const char* const folders[] = {"ESP", "PRT", "FRA", "UK", "ITA", "SLO", "HOL"};
    QString base = QDir::cleanPath(programFolder()) + QLatin1Char('/');
    if (n >= 0 && n < int(std::size(folders)))
        return base + QLatin1String(folders[n]);
    return base;
}

QString documentoLimpiezaPais(const QString& pais)
{
    const QString base = QDir::cleanPath(programFolder()) + QLatin1Char('/');
    // The country is compared as exact text here, not parsed as a number as in
    // carpetaPlantillasPais. Anything but these three values gives a null string.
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
    // The pair has to go first: replacing the single characters before it would turn one "\r\n"
    // into two marks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" ||"));
    s.replace(QLatin1Char('\n'), QStringLiteral(" ||"));
    s.replace(QLatin1Char('\r'), QStringLiteral(" ||"));
    return s;
}

QString decodificarDireccion(const QString& stored)
{
    QString s = stored;
    // Each mark becomes "\r\n" whatever kind of break it came from, so encoding the result again
    // gives the same stored text.
    s.replace(QStringLiteral(" ||"), QStringLiteral("\r\n"));
    return s;
}

// --- The object ----------------------------------------------------------

TPreferences::TPreferences(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
    // The flags are set before loading because setLogCom, which loading calls, compares the new
    // value with FLogCom.
    FChanged = false;
    FLogCom = true;
    FServerMode = false;
    LoadFromDB();
}

TPreferences::TPreferences(DefaultsOnly)
{
    // This constructor skips LoadFromDB, so it reads neither the database nor the INI file.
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
    // For these two keys the flag decides, not the integer member named in the key table: the
    // setters change only the flag, and the integer catches up in SavetoDB.
    if (k->field == PrefField(&TPreferences::m_logComValue))
        return FLogCom ? QStringLiteral("1") : QStringLiteral("0");
    if (k->field == PrefField(&TPreferences::m_serverModeValue))
        return FServerMode ? QStringLiteral("1") : QStringLiteral("0");
    // The text form is picked from the member's type at compile time. A field of a new type needs
    // a branch of its own, since the last one returns the member as a QString.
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
    // A number that does not parse leaves its field as it was and gives false; a text field
    // accepts whatever it is given.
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
    // The flags follow their integer members at once, so valueText shows the new value. LogCom
    // goes through its setter, which may raise FChanged; ServerMode is assigned directly and
    // leaves FChanged alone.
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

// In the result, read means that the query ran, not that a row was found. With an empty table it
// is true while record stays empty, and loadRecord then works from fallbacks.
ConfRow readConfRow(const QString& connectionName)
{
    ConfRow row;
    // The false argument keeps Qt from opening a closed connection as a side effect; a closed one
    // is reported below instead.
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
    // A closed connection or a failed query counts as no entries, so the ActiveIngredients rule
    // then gives "0".
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM medicamento WHERE IPRINACTIV = 1")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

// Param as stored: each known key's value by upper-case name (the first
// line wins; an enciphered value deciphered, or left as stored when it
// cannot be), that first line as it stands, and the lines of keys this
// version does not know, in order.
struct StoredParam {
    QHash<QString, QString> values;
    QHash<QString, QString> lines;
    QStringList unknown;
};

StoredParam storedParamValues(const QStringList& memo)
{
    StoredParam out;
    for (const QString& line : memo) {
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? line.trimmed() : line.left(eq);
        const PreferenceKey* k = TPreferences::findKey(key);
        if (!k) {
            out.unknown << line;
            continue;
        }
        const QString upper = key.toUpper();
        // A known key without "=" and the repeats of a known key do not enter the result, so they
        // are gone once Param is written again.
        if (eq < 0 || out.lines.contains(upper))
            continue;
        QString value = line.mid(eq + 1);
        if (k->kind == PrefKind::Enciphered && !value.isEmpty()) {
            if (k->olderInClear) {
                // A value left in clear is its own clear text.
                isEncipheredText(value, &value);
            } else {
                const QString plain = DescifrarTexto(value);
                if (plain != cipherFailureValue())
                    value = plain;
            }
        }
        out.lines.insert(upper, line);
        out.values.insert(upper, value);
    }
    return out;
}

// The text of a key's Param line after "=" before any encipherment.
QString paramValueText(const TPreferences& p, const PreferenceKey& k)
{
    const QString name = QLatin1String(k.name);
    QString value = p.valueText(name);
    if (k.kind == PrefKind::Text || k.kind == PrefKind::TextFlag || k.kind == PrefKind::HeldEnciphered) {
        if (name == QLatin1String("ofDireccion")) {
            value = codificarDireccion(value);
        } else {
            // A line break would split the key's line in two.
            static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
            value.replace(breaks, QStringLiteral(" "));
        }
    }
    return value;
}

// The clear text of a value held enciphered; a value left in clear is its
// own.
QString heldClearText(const QString& held)
{
    QString plain;
    return isEncipheredText(held, &plain) ? plain : held;
}

// Two values of a key alike: a value held enciphered compares by its clear
// text, as each encipherment of one text differs.
bool sameValue(const PreferenceKey& k, const QString& a, const QString& b)
{
    if (a == b)
        return true;
    // An empty value is alike only to another empty one, which the first test has caught, so
    // nothing is deciphered for it.
    if (k.kind != PrefKind::HeldEnciphered || a.isEmpty() || b.isEmpty())
        return false;
    return heldClearText(a) == heldClearText(b);
}

// A secret of Param that an older version left in clear: rewritten
// enciphered at the next save, whatever that save changed. A value of the
// other enciphered keys that does not decipher is unreadable, not clear,
// and stays as stored.
bool leftInClear(const PreferenceKey& k, const QString& storedLine)
{
    if (!k.olderInClear)
        return false;
    const int eq = storedLine.indexOf(QLatin1Char('='));
    const QString value = eq < 0 ? QString() : storedLine.mid(eq + 1);
    return !value.isEmpty() && !isEncipheredText(value);
}

// The form in which doctors are compared: " abc " and "ABC" are one entry. It is used for lookups
// only; the list keeps the names in the case they were typed.
QString doctorName(const QString& name)
{
    return name.trimmed().toUpper();
}

} // namespace

// loadRecord runs even when the row could not be read: with an empty record the fields take their
// fallbacks and the INI values still apply. The result tells only whether CONF could be queried.
bool TPreferences::LoadFromDB()
{
    const ConfRow row = readConfRow(m_connectionName);
    loadRecord(row.record);
    return row.read;
}

// Rebuilds the fields and the m_read records together from one CONF record. They have to stay a
// pair, because saving detects changes by comparing them. saveChanges also calls this after a
// conflict, with the row it has just read, so edits not yet saved are replaced.
void TPreferences::loadRecord(const QSqlRecord& rec)
{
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
        // Step 3 looks values up by upper-case name, so a line "logcom=1" supplies LogCom.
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
        // A line such as "ofCP=" counts as missing too and takes the fallback, which may itself be
        // empty.
        const bool missing = stored.isEmpty();

        // The value a missing or unreadable key takes.
        auto fallback = [&]() -> std::optional<QString> {
            // An older column comes before the key's rule. The test is for null, not for empty, so
            // a column holding an empty text still counts as a value.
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
                return countActiveIngredientEntries(m_connectionName) > 0 ? QStringLiteral("1") : QStringLiteral("0");
            case PrefRule::PharmacyTaxId:
                return oNIF;
            case PrefRule::MachineKey:
            case PrefRule::MachineFtpPassword:
            case PrefRule::MachineFtpUser: {
                // The machine link's own setting, whose default is the
                // value used so far.
                const QString v = k.rule == PrefRule::MachineKey ? inikeys::MachineKey.readEnciphered()
                    : k.rule == PrefRule::MachineFtpPassword     ? inikeys::FtpPassword.readEnciphered()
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
        } else if (k.kind == PrefKind::Enciphered && k.olderInClear && !isEncipheredText(stored)) {
            // Left in clear by an older version: taken as it stands, and
            // stored enciphered at the next save.
            logProblem(QStringLiteral("clave %1 guardada sin cifrar; se cifra al guardar").arg(name));
            text = stored;
        } else if (k.kind == PrefKind::Enciphered) {
            const QString plain = DescifrarTexto(stored);
            if (plain == cipherFailureValue()) {
                logProblem(QStringLiteral("clave %1 no se puede descifrar; valor por defecto").arg(name));
                text = fallback();
            } else {
                text = plain;
            }
        } else if (k.kind == PrefKind::HeldEnciphered && k.olderInClear && !isEncipheredText(stored)) {
            // Every reader of the field deciphers it: it holds the clear
            // text enciphered, and the next save stores it so.
            logProblem(QStringLiteral("clave %1 guardada sin cifrar; se cifra al guardar").arg(name));
            // If enciphering fails, the field holds the clear text instead; heldClearText accepts
            // that form, so later comparisons still work.
            const QString cipher = CifrarTexto(stored);
            text = cipher.isEmpty() || cipher == cipherFailureValue() ? stored : cipher;
        } else {
            text = stored;
        }
        if (!text)
            continue;
        // Turns the one-line form back into line breaks. A value from the fallback passes through
        // here as well.
        if (name == QLatin1String("ofDireccion"))
            text = decodificarDireccion(*text);
        // A label template of "0", stored or from a fallback, is turned into a file name before it
        // reaches the field.
        if (k.rule == PrefRule::LabelTemplate && *text == QLatin1String("0"))
            text = QStringLiteral("Dosarion-m.000");

        // A text that does not parse for a numeric field is followed by the fallback and, if that
        // is absent or does not parse either, by the table's default. Text fields accept any value
        // and do not get this far.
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
            // OverParam starts from the value loaded above, so an entry absent from the INI file
            // changes nothing. OnlyIni keys were skipped in step 3 and start from the table's
            // default.
            const QString current = k.ini == PrefIni::OverParam ? valueText(QLatin1String(k.name))
                                                                : QString::fromLatin1(k.def);
            if (std::holds_alternative<int TPreferences::*>(k.field)) {
                setValueText(QLatin1String(k.name), QString::number(ini.readInteger(section, key, current.toInt())));
            } else {
                setValueText(QLatin1String(k.name), ini.readString(section, key, current));
            }
            break;
        }
        case PrefIni::IniThenParam: {
            // Only a value that is not empty replaces the one from Param; an absent entry and an
            // empty one are treated alike.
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
        // An absent column and a Null one both give an empty array, the same form saveChanges
        // gives the stored logo before comparing.
        const int i = rec.indexOf(QStringLiteral("LOGO"));
        LOGO = (i >= 0 && !rec.isNull(i)) ? rec.value(i).toByteArray() : QByteArray();
    }
    iGestionarInventario = gestionaInventarioPais(Pais);
    publishCloudIdentity();

    // 6. What was read, for the next save to compare with.
    m_readStored = storedParamValues(MParam).values;
    // The two records differ on purpose: m_readStored holds what Param contained, m_readFields
    // what the fields hold after fallbacks and INI values. The first reveals a change made
    // elsewhere, the second a change made here. A key absent from Param that took its default has
    // an empty text in the first and the default in the second, and counts as unchanged.
    m_readFields.clear();
    for (const PreferenceKey& k : keys())
        m_readFields.insert(QString::fromLatin1(k.name).toUpper(), valueText(QLatin1String(k.name)));
    m_readDoctors = ListaMedicos;
    m_readLogo = LOGO;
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
    // Values go back through setValueText, so the two flags follow their integers. The m_read
    // records are not touched: the next save still compares with what was last read or saved, not
    // with the snapshot.
    for (const auto& [name, value] : snapshot.values)
        setValueText(name, value);
    LOGO = snapshot.logo;
    ListaMedicos = snapshot.doctors;
}

TPreferences::CloudIdentity TPreferences::cloudIdentity() const
{
    // The copy is made while the lock is held, so the caller gets three values that belong
    // together and may keep them.
    QMutexLocker lock(&m_cloudMutex);
    return m_cloud;
}

void TPreferences::publishCloudIdentity()
{
    // The ordinary fields are not guarded by this mutex; only the copy in m_cloud is. A change to
    // one of the three fields reaches cloudIdentity only when this method runs, at loading and
    // saving.
    QMutexLocker lock(&m_cloudMutex);
    m_cloud = CloudIdentity{oFarmaciaWeb, oNIF, oTokenFarmacia};
}

bool TPreferences::SavetoDB()
{
    // Fields may have been set directly since loading, so the derived stock flag, the published
    // identity and the two integer members are refreshed before anything is written.
    iGestionarInventario = gestionaInventarioPais(Pais);
    publishCloudIdentity();
    m_logComValue = FLogCom ? 1 : 0;
    m_serverModeValue = FServerMode ? 1 : 0;
    m_lastConflicts.clear();

    // The workstation's keys go to the own INI file.
    bool ok = true;
    IniFile ini(ownIniPath());
    const QString section = inikeys::PreferencesSection;
    // Each name here has to exist in the key table, because the pointer from findKey is used below
    // without a test.
    static const char* const iniOrder[] = {"ETIPRINTER",   "ETIPRINTERGSCN", "WebCam",      "HDMIDIR",
                                           "TRATAVER",     "TipoCarga",      "TipoBlister", "PEtiquetas",
                                           "iTomaSemanal", "IValTrataAuto"};
    for (const char* n : iniOrder) {
        const PreferenceKey* k = findKey(QLatin1String(n));
        if (!ini.writeString(section, iniName(*k), valueText(QLatin1String(n)))) {
            // A failed INI write does not stop the database save, but it makes the final result
            // false. m_lastSave can therefore be Written although this method returns false.
            ok = false;
            logProblem(QStringLiteral("no se ha podido escribir %1 en el INI").arg(iniName(*k)));
        }
    }

    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen()) {
        logProblem(QStringLiteral("la base de datos no está abierta; no se han guardado"));
        m_lastSave = PreferencesSaveOutcome::Failed;
        return false;
    }
    try {
        m_lastSave = saveChanges(db);
    } catch (const std::exception& e) {
        // Exceptions from the database work end here: the caller sees false and the outcome
        // Failed, and the INI entries written above stay written.
        logProblem(QStringLiteral("no se ha podido guardar CONF: ") + QString::fromUtf8(e.what()));
        m_lastSave = PreferencesSaveOutcome::Failed;
    }
    switch (m_lastSave) {
    case PreferencesSaveOutcome::Written:
    case PreferencesSaveOutcome::Unchanged:
        return ok;
    case PreferencesSaveOutcome::ChangedElsewhere:
        logProblem(QStringLiteral("cambiado en otro puesto, no se ha guardado nada: ")
                   + m_lastConflicts.join(QStringLiteral(", ")));
        return false;
    case PreferencesSaveOutcome::Failed:
        break;
    }
    return false;
}

// Merges the fields into the CONF row as it stands now, within one transaction. For each key three
// values matter: the field, what was read at loading and what is stored now. Conflicts are
// collected before anything is written, and a single one stops the whole save, so no part of it
// reaches the database.
PreferencesSaveOutcome TPreferences::saveChanges(QSqlDatabase db)
{
    Transaction t(db);
    QSqlQuery q = runQuery(
        db, QStringLiteral("SELECT %1 FROM CONF LIMIT 1").arg(tableColumns(db, QStringLiteral("CONF"))), {}, false);
    const bool rowExists = q.next();
    // Without a row, the table's own record supplies the column names with null values, so the
    // lookups below work the same way and the stored texts come out empty.
    QSqlRecord rec = rowExists ? q.record() : db.record(QStringLiteral("CONF"));
    // The read is ended before the same table is written on this connection.
    q.finish();
    const auto text = [&rec](const char* column) {
        const int i = rec.indexOf(QLatin1String(column));
        return i < 0 || rec.isNull(i) ? QString() : rec.value(i).toString();
    };
    const QStringList storedLines = memoLines(text("Param"));
    StoredParam now = storedParamValues(storedLines);

    // Param: each key changed here, unless it changed elsewhere too; the
    // others as stored.
    QStringList lines;
    bool paramChanged = false;
    QStringList conflicts;
    QStringList settled; // keys whose stored value this workstation now holds
    // Lines are rebuilt in table order with the unknown ones at the end. That new order reaches
    // the database only if some key is written, since paramChanged stays false otherwise.
    for (const PreferenceKey& k : keys()) {
        // Such a key adds no line, so one found in Param for it disappears when Param is next
        // written.
        if (!k.writtenToParam)
            continue;
        const QString name = QLatin1String(k.name);
        const QString upper = name.toUpper();
        const QString here = paramValueText(*this, k);
        const QString stored = now.values.value(upper);
        bool write = false;
        // The plain field text is compared, not the encoded form in here, because m_readFields was
        // filled from valueText. An address with line breaks would otherwise look changed at each
        // save.
        const bool changedHere = !sameValue(k, valueText(name), m_readFields.value(upper));
        const bool inClear = leftInClear(k, now.lines.value(upper));
        // Written again only to encipher what is stored in clear.
        bool encipherStored = false;
        // A value made once is written only while none is stored. If another workstation stored
        // its own first, that one wins: the key is settled and settle puts the stored value into
        // the field.
        if (k.madeOnce) {
            write = stored.isEmpty() && !here.isEmpty();
            if (!stored.isEmpty())
                settled << name;
        } else if (changedHere && sameValue(k, here, stored)) {
            // The stored value already equals the one here, for instance after the same change on
            // another workstation. Only the m_read records have to move on, unless the line still
            // needs enciphering.
            if (inClear)
                write = true;
            else
                settled << name;
        } else if (changedHere) {
            // A workstation's own key (its INI decides) is not another's to change.
            if (k.ini == PrefIni::None && !sameValue(k, stored, m_readStored.value(upper))) {
                // Example: "10" was read, "12" is set here and "15" is stored now, so both sides
                // moved and the key is a conflict; with "10" still stored, "12" would be written.
                // Skipping the line does no harm, as lines is discarded when there are conflicts.
                conflicts << name;
                continue;
            }
            write = true;
        } else if (inClear) {
            write = true;
            encipherStored = true;
        }
        if (write) {
            // What the line holds in clear: the value set here, or for a
            // secret rewritten only to encipher it, the one stored.
            QString clear = here;
            if (k.kind == PrefKind::HeldEnciphered)
                clear = encipherStored ? stored : heldClearText(here);
            else if (encipherStored)
                clear = stored;
            QString value = clear;
            // An Enciphered key has a clear field and is enciphered for its line. A HeldEnciphered
            // field normally holds cipher text already and is written as it is; enciphering that
            // again would leave readers with cipher text after one deciphering.
            bool encipher = k.kind == PrefKind::Enciphered;
            if (k.kind == PrefKind::HeldEnciphered) {
                // A held value already enciphered, or emptied, is stored as held.
                if (!encipherStored && (here.isEmpty() || isEncipheredText(here)))
                    value = here;
                else
                    encipher = true;
            }
            if (encipher) {
                value = CifrarTexto(clear);
                if (value.isEmpty() || value == cipherFailureValue()) {
                    logProblem(QStringLiteral("clave %1 no se puede cifrar; se conserva el valor guardado").arg(name));
                    // Dropping the write lets control reach the code below that copies the stored
                    // line, so the key does not vanish from Param.
                    write = false;
                }
            }
            if (write) {
                lines << name + QLatin1Char('=') + value;
                paramChanged = true;
                settled << name;
                // This keeps now.values as storedParamValues would read the new line: clear text
                // for an Enciphered key, the stored form for a HeldEnciphered one. settle copies
                // it into m_readStored, and a different form there would look like a change made
                // elsewhere at the next save.
                const QString held = k.kind == PrefKind::HeldEnciphered ? value : clear;
                now.values.insert(upper, held);
                // A held field holds the stored form of what it held.
                if (k.kind == PrefKind::HeldEnciphered && encipher && sameValue(k, valueText(name), held))
                    setValueText(name, held);
                continue;
            }
        }
        // A key that is not written keeps its stored line as it stood, and one without a line
        // stays absent.
        if (now.lines.contains(upper))
            lines << now.lines.value(upper);
    }
    lines << now.unknown;

    // The doctors: the names added and removed here, over the stored list.
    const QStringList storedDoctors = memoLines(text("Medicos"));
    // Starting from the stored list keeps the names added elsewhere. Example: A and B were read,
    // the list here is A and C, and A, B and D are stored now. B was removed here and goes, D
    // stays and C is added, giving A, D, C.
    QStringList doctors = storedDoctors;
    {
        QSet<QString> read, here;
        for (const QString& d : std::as_const(m_readDoctors))
            read.insert(doctorName(d));
        for (const QString& d : std::as_const(ListaMedicos))
            here.insert(doctorName(d));
        doctors.removeIf(
            [&](const QString& d) { return read.contains(doctorName(d)) && !here.contains(doctorName(d)); });
        QSet<QString> kept;
        for (const QString& d : std::as_const(doctors))
            kept.insert(doctorName(d));
        for (const QString& d : std::as_const(ListaMedicos)) {
            const QString n = doctorName(d);
            // A name that was read and has since been removed elsewhere is not added back,
            // although it is still in the list here. Blank names and duplicates are skipped as
            // well.
            if (!n.isEmpty() && !read.contains(n) && !kept.contains(n)) {
                doctors << d.trimmed();
                kept.insert(n);
            }
        }
    }
    const bool doctorsChanged = doctors != storedDoctors;

    // The logo, when changed here.
    const int logoColumn = rec.indexOf(QStringLiteral("LOGO"));
    const QByteArray storedLogo = logoColumn >= 0 && !rec.isNull(logoColumn) ? rec.value(logoColumn).toByteArray()
                                                                             : QByteArray();
    bool logoChanged = false;
    // A logo equal to the stored one needs no write, even if it was changed here. If it differs
    // and the stored logo is no longer the one that was read, both sides changed it.
    if (LOGO != m_readLogo && LOGO != storedLogo) {
        if (storedLogo != m_readLogo)
            conflicts << QStringLiteral("LOGO");
        else
            logoChanged = true;
    }

    if (!conflicts.isEmpty()) {
        // Nothing has been written yet, so the transaction simply ends. loadRecord then replaces
        // the fields, edits made here included, with the row just read, which lets the user see
        // the current state; m_lastConflicts keeps the names for the report.
        t.rollback();
        m_lastConflicts = conflicts;
        loadRecord(rec);
        return PreferencesSaveOutcome::ChangedElsewhere;
    }
    QStringList sets;
    QVariantList values;
    // Column and value are added together, because the placeholders are bound by position and the
    // two lists must stay in step.
    const auto set = [&](const char* column, const QVariant& value) {
        sets << QLatin1String(column);
        values << value;
    };
    if (paramChanged)
        set("Param", memoText(lines));
    if (doctorsChanged)
        set("Medicos", memoText(doctors));
    if (logoChanged)
        set("LOGO", LOGO.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(LOGO));
    // What this workstation now holds as stored. The other keys keep what
    // it read: a screen open since then still shows them so, and a change
    // of one of them here is checked against that.
    const auto settle = [&] {
        for (const QString& name : std::as_const(settled)) {
            const QString upper = name.toUpper();
            const PreferenceKey* k = findKey(name);
            if (k->madeOnce)
                setValueText(name, now.values.value(upper));
            m_readFields.insert(upper, valueText(name));
            m_readStored.insert(upper, now.values.value(upper));
        }
        if (paramChanged)
            MParam = lines;
        ListaMedicos = doctors;
        m_readDoctors = doctors;
        if (logoChanged)
            m_readLogo = LOGO;
        publishCloudIdentity();
    };
    if (sets.isEmpty()) {
        // Even with nothing to write, settle has to run: keys whose value here was already stored
        // must get their new m_read entries, or they would still count as changed.
        t.rollback();
        settle();
        return PreferencesSaveOutcome::Unchanged;
    }
    QSqlQuery w(db);
    if (rowExists) {
        QStringList assignments;
        for (const QString& c : std::as_const(sets))
            assignments << c + QStringLiteral(" = ?");
        // There is no WHERE clause because CONF is used as a table with a single row, the one read
        // with LIMIT 1.
        w.prepare(QStringLiteral("UPDATE CONF SET ") + assignments.join(QStringLiteral(", ")));
    } else {
        w.prepare(QStringLiteral("INSERT INTO CONF (%1) VALUES (%2)")
                      .arg(sets.join(QStringLiteral(", ")),
                           QStringList(sets.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    }
    for (const QVariant& v : std::as_const(values))
        w.addBindValue(v);
    if (!w.exec())
        throw DatabaseError(w.lastError().text());
    // The m_read records move on only after the commit. If the statement fails, the exception
    // leaves before settle, and a later save still compares with the last state known to be
    // stored.
    t.commit();
    settle();
    return PreferencesSaveOutcome::Written;
}

// --- The file form ---------------------------------------------------------

namespace {
// Each name has to exist in the key table, because LoadFromFile uses the pointer from findKey
// without a test.
struct FileKey {
    const char* name;
    const char* def;
};
// The subset of keys of the file form, in its order; its limits default to
// 0..100, and it has no older columns to fall back on.
const FileKey kFileKeys[] = {
    {"LogCom", "0"},
    {"ServerMode", "0"},
    {"HumedadMinima", "0"},
    {"HumedadMaxima", "100"},
    {"TemperaturaMinima", "0"},
    {"TemperaturaMaxima", "100"},
    {"ofNombre", ""},
    {"ofTitular", ""},
    {"ofDNI", ""},
    {"ofTelefono", ""},
    {"ofDireccion", ""},
    {"ofEmail", ""},
    {"ofWeb", ""},
    {"ofCP", ""},
    {"ofCF", ""},
    {"oNif", ""},
    {"EtiquetasDX", "0"},
    {"EtiquetasDY", "0"},
    {"oFarmaciaWeb", ""},
    {"oTokenFarmacia", ""},
};
} // namespace

// When an entry is absent, the default of the list above is set, so a missing file still
// overwrites the listed fields and only the result tells. The m_read records are not updated:
// values that differ from them count as changes made here at the next SavetoDB.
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
        // The write stands first in the expression, so one failure does not keep the later keys
        // from being written.
        ok = ini.writeString(section, name, v) && ok;
    }
    return ok;
}

// --- The global instance ---------------------------------------------------

QString PreferenciasCambiadasFueraTexto()
{
    return Lng(QStringLiteral("WRN_PREFERENCIAS_CAMBIADAS_EN_OTRO_PUESTO"),
               QStringLiteral("ESTOS AJUSTES SE HAN CAMBIADO EN OTRO PUESTO DESDE QUE SE LEYERON Y NO SE HA GUARDADO "
                              "NADA. SE MUESTRAN COMO ESTAN AHORA: REPITA EL CAMBIO SI HACE FALTA."));
}

bool CreatePreferences(const QString& connectionName)
{
    // The former instance goes first, even when the setting below then prevents a new one. After a
    // false result Preferences is null, and pointers taken from the former instance are no longer
    // valid.
    FreePreferences();
    if (inikeys::SaveCarDb.readInt() != 1)
        return false;
    Preferences = new TPreferences(connectionName);
    return true;
}

QString preferenceValue(const QString& name)
{
    // A null text means either that no preferences are loaded or that the key is unknown; callers
    // cannot tell the two apart.
    return Preferences ? Preferences->valueText(name) : QString();
}

void FreePreferences()
{
    // The pointer is reset so that the null tests elsewhere hold and a second call deletes
    // nothing.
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
    // A negative elegido means that no country was chosen: the configured one is then used, but
    // only while Pais is blank. With -1, a blank Pais and a configured 4, Pais becomes "4" and is
    // saved; if Pais is already "1", pais stays -1 and nothing happens. A choice of 0 or more
    // replaces an existing country.
    int pais = elegido;
    if (pais < 0 && Preferences->Pais.trimmed().isEmpty())
        pais = inikeys::Country.readInt(-1);
    // False is also the answer when there is nothing to change, so it does not by itself mean that
    // saving failed.
    if (pais < 0 || Preferences->Pais == QString::number(pais))
        return false;
    Preferences->Pais = QString::number(pais);
    return SavePreferences();
}

} // namespace qorv
