// The German message texts of the dataset framework. Texts with %s take one name (a field, index, parameter or
// field list); they are filled with Format-style substitution by the error helpers of db_errors.h.
#pragma once

namespace orvelle::data::msg {

// The quotes belong to the text, so the argument is the bare name: "Preis" gives "Das Feld 'Preis'
// wurde nicht gefunden". Nothing checks the number of arguments against the placeholders, so
// adding or removing a %s here means adapting the callers too.
inline constexpr const char* kFieldNotFound = "Das Feld '%s' wurde nicht gefunden";
inline constexpr const char* kFieldNameMissing = "Feldname fehlt";
inline constexpr const char* kInvalidFieldSize = "Ungültige Feldgröße";
inline constexpr const char* kParameterNotFound = "Parameter '%s' nicht gefunden";
inline constexpr const char* kUnknownFieldType = "Typ für Feld '%s' ist unbekannt";
inline constexpr const char* kUnsupportedFieldType = "Der Typ von Feld '%s' wird nicht unterstützt";
inline constexpr const char* kDuplicateIndexName = "Doppelter Indexname '%s'";
inline constexpr const char* kNoIndexForFields = "Kein Index für die Felder '%s' vorhanden";
inline constexpr const char* kIndexNotFound = "Index '%s' wurde nicht gefunden";
// Names the state that blocks the operation: CheckInactive raises this text, CheckActive the next
// one.
inline constexpr const char* kDataSetOpen = "Operation bei geöffneter Datenmenge nicht ausführbar";
inline constexpr const char* kDataSetClosed = "Operation bei geschlossener Datenmenge nicht ausführbar";
// Covers a vanished record and one changed by another user alike; kRecordNotFound is the narrower
// text, as for an rmExact Resync.
inline constexpr const char* kRecordChanged = "Datensatz nicht gefunden oder von einem anderen Benutzer geändert";

// Texts of our own for the framework's other failures.
inline constexpr const char* kFieldRequired = "Feld '%s' muss einen Wert haben";
// Without a placeholder the text can go straight to DatabaseError, which puts the component name
// in front; the name therefore has no place in the text itself.
inline constexpr const char* kNotEditing = "Datenmenge befindet sich nicht im Editier- oder Einfügemodus";
inline constexpr const char* kDataSetReadOnly = "Eine schreibgeschützte Datenmenge kann nicht geändert werden";
inline constexpr const char* kDataSetEmpty = "Operation bei leerer Datenmenge nicht ausführbar";
inline constexpr const char* kFieldReadOnly = "Feld '%s' kann nicht geändert werden";
inline constexpr const char* kRecordNotFound = "Datensatz nicht gefunden";
inline constexpr const char* kDuplicateFieldName = "Doppelter Feldname '%s'";
// Takes two arguments, filled by position: the field name first, then the type.
inline constexpr const char* kFieldAccessError = "Feld '%s' kann nicht als Typ %s verwendet werden";
inline constexpr const char* kFieldValueError = "Ungültiger Wert für Feld '%s'";
// Takes four arguments in the order value, field, lower bound, upper bound: {"300", "Alter", "0",
// "255"} gives "300 ist kein gültiger Wert für Feld 'Alter'. Der erlaubte Bereich ist 0 bis 255".
// Rewording must keep this order, since placeholders carry no index.
inline constexpr const char* kFieldRangeError = "%s ist kein gültiger Wert für Feld '%s'. Der erlaubte Bereich ist %s bis %s";
inline constexpr const char* kNotBrowsing = "Operation nicht ausführbar, während die Datenmenge bearbeitet wird";
inline constexpr const char* kFieldIndexError = "Feldindex außerhalb des gültigen Bereichs";
inline constexpr const char* kNoDataSet = "Keine Datenmenge zugewiesen";
inline constexpr const char* kCircularDataLink = "Zirkuläre Datenverknüpfungen sind nicht erlaubt";
inline constexpr const char* kNotConnected = "Keine Verbindung zur Datenbank";
inline constexpr const char* kBlobNotAllowed = "BLOB-Feld '%s' ist in Locate oder Lookup nicht erlaubt";
inline constexpr const char* kNoFieldsForLocate = "Keine Felder für die Suche angegeben";
// The argument stands unquoted at the end, unlike the field names above.
inline constexpr const char* kInvalidFilter = "Ungültiger Filterausdruck: %s";
inline constexpr const char* kBookmarkInvalid = "Ungültige Positionsmarke";
inline constexpr const char* kFieldDefNotFound = "Felddefinition '%s' nicht gefunden";
inline constexpr const char* kNotSupported = "Operation wird nicht unterstützt";
inline constexpr const char* kNoFieldDefs = "Keine Felddefinitionen vorhanden";

}  // namespace orvelle::data::msg
