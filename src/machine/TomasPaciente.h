#pragma once
// A patient's take times: the time of day of the breakfast, lunch, dinner and
// night doses plus free extra takes, each with an optional caption. Stored in
// the patient row as "HHNN|kind|caption;..." in time order.
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <vector>

namespace qorv {

// The four default takes.
inline const QString kTomasPacientePorDefecto = QStringLiteral("0800|0|;1200|1|;1900|2|;2300|3|");

class TTomasPaciente {
public:
    enum Tipo { Desayuno = 0, Comida = 1, Cena = 2, Noche = 3, Libre = 4 };
    static constexpr int kTipos = 5;
    // A blister has 28 cells: more takes than that leave no whole day.
    static constexpr int kMaxTomas = 28;

    struct Toma {
        QTime HoraToma;
        int tipo = Libre;
        QString LUsuario; // the user's caption
    };

    using TakeCallback = std::function<void(const TTomasPaciente&)>;

    // Loads vTomas; a text that cannot be read leaves no takes (see
    // strtoCDSTomas and lastError()).
    TTomasPaciente(int IDPaciente, const QString& vTomas);

    int idPaciente() const { return FIdPaciente; }
    // The five kind names, in kind order, translated when created.
    const QStringList& ListaTomas() const { return FListaTomas; }
    // The takes, always in time order.
    const std::vector<Toma>& Tomas() const { return FTomas; }
    QString Literal(int row) const;

    // Replaces the takes by the entries of a text form. Returns false (no
    // takes kept, reason in lastError()) for an entry without two "|", a time
    // that is not four digits of a valid time, or a kind outside 0..4.
    bool strtoCDSTomas(const QString& str);
    const QString& lastError() const { return FLastError; }
    QString CDSTomasToStr() const;

    // Adds "HHNN|kind|" when no take of that kind exists. False for a bad text.
    bool AddHoratipo(const QString& str);
    void ADD4TomasDia();

    // Editing for the patient screen. Refused (false) for an invalid time, a
    // kind outside 0..4, a caption with ";" or ":" (they would break the text
    // form) or a row outside the table.
    bool AddToma(const QTime& hora, int tipo, const QString& caption = QString());
    bool EditToma(int row, const QTime& hora, int tipo, const QString& caption);
    bool DeleteToma(int row);

    // A take time as typed through its mask "!90:00" (the hour's first digit
    // may be left out, the rest must be there) or written plainly: "9:30", "_9:30",
    // "09:30", or digits alone, three of them an hour of one digit ("930" is
    // 09:30) and four hours and minutes ("1630"). Minutes not both there
    // ("12:3_"), anything else, or a time past 23:59 give an invalid time.
    static QTime HoraTecleada(const QString& typed);

    QString HoraDesayuno() const { return horaDeTipo(Desayuno); }
    QString HoraComida() const { return horaDeTipo(Comida); }
    QString HoraCena() const { return horaDeTipo(Cena); }
    QString HoraNoche() const { return horaDeTipo(Noche); }
    QString LHorasDia() const;
    QString LiteralTipoBlister() const;
    // Cells divided by the number of takes; 0 without takes.
    int DiasEnBlister(int vNumAlbeolos) const;
    bool ExisteTipoenLista(const QString& Cadena) const;
    bool ExisteToma(const QTime& Vhora) const;
    // Empty when the takes can be used; otherwise one message per problem,
    // each followed by "\n\r": a kind 0..3 taken more than once, two takes at
    // the same time, more takes than a blister has cells.
    QString ValidarTomas() const;

    TakeCallback OnTomaAfterPost, OnTomaBeforePost, OnTomaBeforeEdit, OnTomaBeforeDelete, OnTomaAfterDelete;
    std::function<void(const QString& vError)> OnErrorPost;
    // The kind name of the row being edited as it was before the edit.
    const QString& LitAnterior() const { return FLitAnterior; }

private:
    QString horaDeTipo(int tipo) const;
    void insertSorted(Toma toma);
    static bool captionAllowed(const QString& caption);

    QString FLitAnterior;
    int FIdPaciente = 0;
    QStringList FListaTomas;
    std::vector<Toma> FTomas;
    QString FLastError;
};

} // namespace qorv
