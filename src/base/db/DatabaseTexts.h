#pragma once
// What the database layer tells a user, in the program's words.
#include <QString>

namespace qorv {

// The refusal of a text longer than its field takes: the field as the reader
// knows it, its limit and the text's length.
QString TextoDemasiadoLargo(const QString& campo, int limite, int largo);

// Whether `text` holds a control character no field takes: a NUL, or any
// other below the blank or DEL, but the tab and the line breaks of a text
// of several lines. Letters of any script, emojis and quotes are welcome.
bool TieneCaracterDeControl(const QString& text);
// The refusal of such a text, naming the field as the reader knows it.
QString TextoCaracterDeControl(const QString& campo);

// A write that waited its time behind another workstation's and could not
// go on: nothing was written (the DatabaseError a write throws then).
QString TextoBaseDatosOcupada();

} // namespace qorv
