#pragma once
// The pharmacy's own label designs: what a design holds, the names and
// entries the designer offers, its check before it is stored, its storage in
// the tables Etiquetas and Etiquetas_detalle, and its .eti files.
//
// The designer window only shows a LabelDesign; everything it stores, opens,
// deletes, exports or imports goes through the routines here, which tests
// drive without widgets.
//
// Storing is all or nothing: saving (the Etiquetas row, the element rows
// deleted, each element written), deleting and importing each run in one
// transaction, so a failure leaves the stored design as it was.
//
// An .eti file keeps the format other installations read: one line per
// element, 15 fields separated by ";", Windows-1252, CR LF, no quoting. So
// an export refuses, naming the element, a text that would not come back
// (a ";" or a line break, a character outside Windows-1252), and an import
// reads the whole file first and refuses a bad line naming line and field;
// nothing is stored from a refused file.
#include "base/db/RowEdit.h"

#include <QByteArray>
#include <QRect>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace qorv::labels {

// --- Elements ------------------------------------------------------------------

// The kind of an element, known from the first two characters of its name
// (case-sensitive): "LI" literal, "DB" data field, "LS" medication list,
// "LO" picture, "DI" line or box.
enum class ElementKind { None, Literal, DataField, MedicationList, Picture, Shape };

ElementKind kindOfName(const QString& name);
QString prefixOf(ElementKind kind);
// "TLabel" for the four label kinds, "TShape" for lines and boxes.
QString classOf(ElementKind kind);

inline const QString kDesignerParent = QStringLiteral("FEtiDiseno");

// The font sizes (and line widths) a design may hold, in points: a label is
// a few centimetres high, and a larger size prints nothing readable, or
// nothing at all.
inline constexpr int kDesignSizeMin = 1;
inline constexpr int kDesignSizeMax = 144;
inline bool designSizeValid(int points)
{
    return points >= kDesignSizeMin && points <= kDesignSizeMax;
}

struct DesignElement {
    QString name; // Comp_name: prefix, "_", number
    QString className; // ClasName
    QString parent = kDesignerParent; // written, never read
    int left = 0, top = 0; // design pixels (1/96 inch) from the frame's corner
    int width = 0, height = 0;
    QString lit; // the text the designer shows
    QString dbField = QStringLiteral("-1"); // the choice, a decimal integer
    std::optional<int> font; // points; none for a shape
    QString fontName; // empty for a shape
    QString fontColor = QStringLiteral("clBlack"); // colour text (app/ColourText.h)
    QString alignment; // "0" left, "1" right, "2" centred; empty for a shape
    bool bold = false;
    QString otros; // the picture file of an "LO" element

    ElementKind kind() const { return kindOfName(name); }
    // The choice as a number; -1 when it is not one.
    int choice() const;
    // A label kind with its class "TLabel", or "DI" with "TShape" (letter
    // case aside): the only elements stored and printed.
    bool qualifies() const;
};

// A new element of a kind as the designer makes it (placeholder text,
// font, choice), at `left`, `top` with the given size.
DesignElement newElement(ElementKind kind, const QString& name, int left, int top, int width, int height);

struct LabelDesign {
    int id = -1; // ID_ETiqueta; -1 not stored yet
    QString code, description;
    int orientation = 0; // 0 horizontal (landscape), 1 vertical (portrait)
    std::vector<DesignElement> elements; // the designer's order
    // What this copy was read from (or last stored as), for the save to
    // check: the stored rows and the design as its editor showed them, each
    // as a fingerprint; empty for a design not stored yet.
    QByteArray storedAsRead;
    QByteArray shownAsRead;
};

// The label frame of an orientation in design pixels: 780 x 547 horizontal,
// 547 x 780 vertical.
QSize designFrameSize(int orientation);

// The next element name: the counter is raised by one until no name is
// taken, the name takes it, and the counter is raised once more, so a fresh
// design numbers its elements 1, 3, 5 and, after LI_1 and LI_3 are opened,
// the next literals are LI_2 and LI_4.
QString nextElementName(ElementKind kind, int& counter, const std::function<bool(const QString&)>& taken);

// --- What the designer offers ------------------------------------------------------

// The 31 data fields, the 3 lists, the 6 pictures and the 4 line forms, in
// the order of their index (the stored choice).
const QStringList& dataFieldEntries();
const QStringList& medicationListEntries();
const QStringList& pictureEntries();
const QStringList& lineFormEntries();
// The 18 colours of the properties dialog, as colour texts.
const QStringList& designColours();
// The index of `colour` (a colour text) in designColours(): the last entry
// of the same colour; -1 when it is none of them.
int designColourIndex(const QString& colour);

// --- Checks before storing ----------------------------------------------------------

struct DesignCheck {
    enum class Field { None, Code, Description };
    bool ok = true;
    Field field = Field::None; // the field that gets the focus
    QString message; // translated
};

// Code and description not empty, the code free of " -- " (the template
// "code -- description" must split back into the same code) and used by no
// other design, compared ignoring case.
DesignCheck ValidarDisenoEtiqueta(QSqlDatabase db, const QString& code, const QString& description, int currentId);
// Whether a design other than `currentId` has `code`, ignoring case; the
// message that says so.
bool designCodeTaken(QSqlDatabase db, const QString& code, int currentId);
QString designCodeTakenText();

// --- Storage ---------------------------------------------------------------------

// Called once per row written; a test throws from it to prove that a
// failure half-way leaves nothing behind.
using StorageStep = std::function<void()>;

// Stores the design: a new one (id -1) gets its Etiquetas row and id; the
// element rows are replaced by the qualifying elements (width and height
// made absolute), then code, description and orientation are updated. One
// transaction: throws DatabaseError and leaves the tables (and d.id) as
// they were on failure.
// A stored design is written only over the rows it was read from: a design
// changed at another workstation since (any row of it) throws
// RowEditRefused ChangedElsewhere, one deleted there RowEditRefused
// Deleted, and nothing is written; a design shown as it was read writes
// nothing (Unchanged). A code another design took meanwhile (checked again
// in the transaction, ignoring case) throws DatabaseError naming it. Written, d.storedAsRead and d.shownAsRead describe
// what is now stored.
RowEditOutcome GuardarDisenoEtiqueta(QSqlDatabase db, LabelDesign& d, const StorageStep& step = {});
// The fingerprint of the stored rows of design `id` (its Etiquetas row and
// every element row, in any order); nothing when it has no Etiquetas row.
std::optional<QByteArray> storedDesignStamp(QSqlDatabase db, int id);
// The fingerprint of what storing `d` would write: code, description,
// orientation and the qualifying elements, whatever their order.
QByteArray designStamp(const LabelDesign& d);
// The message of a refused save, translated.
QString designSaveRefusal(RowEditOutcome outcome);

// The stored design, its elements rebuilt in descending Comp_name order,
// with what it was read from; empty when the id has no Etiquetas row. Rows of classes the designer does
// not draw are named in `skipped` and left out.
std::optional<LabelDesign> CargarDisenoEtiqueta(QSqlDatabase db, int id, QStringList* skipped = nullptr);

// Removes the element rows and the Etiquetas row in one transaction.
void EliminarDisenoEtiqueta(QSqlDatabase db, int id, const StorageStep& step = {});

struct StoredDesign {
    int id = -1;
    QString code, description;
    int orientation = 0;
};
// Every design in table order (the "Abrir" list).
std::vector<StoredDesign> listDesigns(QSqlDatabase db);

// The stored code of a design; empty when there is none.
QString storedDesignCode(QSqlDatabase db, int id);
// True when `code` is the design the pharmacy's template `pEtiquetas`
// names (its text before the first " -- ").
bool isPharmacyTemplate(const QString& code, const QString& pEtiquetas);
// How many patients' templates name the design `code`.
int patientsUsingDesign(QSqlDatabase db, const QString& code);

// --- .eti files --------------------------------------------------------------------

// One line of an element, without its CR LF.
QString etiLine(const DesignElement& e);
// Why the element cannot be written so that it reads back the same; empty
// when it can.
QString etiRefusal(const DesignElement& e);

// Writes the qualifying elements, CR LF after each line, in Windows-1252,
// through a temporary file: nothing is replaced unless all is written.
// False with `error` naming the element or the file.
bool ExportarDisenoEtiqueta(const QString& path, const std::vector<DesignElement>& elements, QString* error);

struct EtiRead {
    bool ok = false;
    std::vector<DesignElement> elements;
    QString error; // line and field of the first fault (translated)
    QStringList notes; // lines left out, picture paths that are no pictures
};
// Reads and checks a whole file (or its bytes): 15 fields a line, integers
// where due, a known prefix with its class (compared ignoring case and
// stored as "TLabel" or "TShape"), a colour that reads. Lines of another
// class are named in `notes` and left out.
EtiRead readEtiBytes(const QByteArray& bytes);
EtiRead readEtiFile(const QString& path);

// Reads `path` and stores it as a new design with the code, description and
// orientation given, in one transaction. The new id, or -1 with `error`
// set (a refused file stores nothing). `notes` gets what the read named.
int ImportarDisenoEtiqueta(QSqlDatabase db, const QString& path, const QString& code, const QString& description,
                           int orientation, QString* error, QStringList* notes = nullptr, const StorageStep& step = {});

// True when `path` names a regular file that decodes as a picture.
bool isPictureFile(const QString& path);

// --- The run-time selector's geometry ------------------------------------------------

// The eight 4 x 4 markers around a control, in its parent's coordinates:
// 0 top-left, then clockwise to 7 left-middle, each 2 pixels inside the
// control's edges.
std::array<QPoint, 8> markerPoints(const QRect& control);
// One drag step: each coordinate moves by `delta` only when the control then
// stays inside its parent or `canMoveOutParent`.
QRect dragStep(const QRect& control, const QPoint& delta, const QSize& parent, bool canMoveOutParent);
// The control's bounds after marker `marker` is dragged to `point` (its
// parent's coordinates). Dragged past the opposite edge, the control is
// normalised (at least 1 x 1) and stays where it is drawn.
QRect resizeByMarker(const QRect& control, int marker, const QPoint& point);

} // namespace qorv::labels
