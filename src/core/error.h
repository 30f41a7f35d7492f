/*
 * Defines the error type every native operation reports and the single X-macro list it is
 * generated from. Each expansion of PALVORIA_APP_ERRORS with a different PALVORIA_X yields one
 * piece: the ErrorKind enumerators, the row count, the AppError factories and the row table in
 * error.cpp. A new row therefore adds all of these at once. AppError pairs a kind with a variant
 * payload whose alternative must match the row's payload kind. The free functions read the table
 * for an error's code, message, detail, source and debug form.
 */
#pragma once
// The one error enumeration of the native side. Every row of the table below
// gives the variant, its payload kind, its wire code and its Hungarian message
// template; codes, messages and detail rules are all derived from it so they
// cannot drift apart.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/uuid.h"

namespace palvoria {

// X(Variant, PayloadKind, "code", "message template")
// PayloadKind: None, Text, Versions (found, minimum), Uuid, Object (outside
// component error with a cause chain), General (Other).
#define PALVORIA_APP_ERRORS(X) \
    X(InsecureUrl, Text, "insecureUrl", "csak HTTPS kapcsolat engedélyezett: {}") \
    X(InvalidUrl, Text, "invalidUrl", "érvénytelen szerver cím: {}") \
    X(EmptyAddress, None, "emptyAddress", "üres cím") \
    X(AddressContainsCredentials, None, "addressContainsCredentials", "a szerver címe nem tartalmazhat felhasználónevet vagy jelszót — add meg a címet a „felhasználó:jelszó@” rész nélkül, a felhasználónevet pedig a saját mezőjében") \
    X(EmptyProfileName, None, "emptyProfileName", "a profil neve nem lehet üres") \
    X(EmptyUsername, None, "emptyUsername", "a felhasználónév nem lehet üres") \
    X(Network, Object, "network", "a szerver nem érhető el: {}") \
    X(InvalidCredentials, None, "invalidCredentials", "hibás felhasználónév vagy jelszó") \
    X(InvalidOtp, None, "invalidOtp", "hibás vagy lejárt egyszer használatos kód") \
    X(NotAdmin, None, "notAdmin", "ez a fiók nem adminisztrátor a szerveren") \
    X(UnsupportedServer, Versions, "unsupportedServer", "nem támogatott szerver verzió: {} (minimum: {})") \
    X(UnparseableVersion, Text, "unparseableVersion", "nem sikerült értelmezni a szerver verzióját: {}") \
    X(Keyring, Object, "keyringError", "kulcstartó hiba: {}") \
    X(Sqlite, Object, "databaseError", "adatbázis hiba: {}") \
    X(Migration, Object, "migrationError", "migrációs hiba: {}") \
    X(Json, Object, "processingError", "feldolgozási hiba: {}") \
    X(ProfileNotFound, Text, "profileNotFound", "nincs ilyen profil: {}") \
    X(DuplicateProfile, None, "duplicateProfile", "már létezik profil ezzel a névvel vagy szerver-felhasználó párossal") \
    X(InvalidEmail, None, "invalidEmail", "érvénytelen e-mail cím") \
    X(InvalidQuota, None, "invalidQuota", "a kvóta csak nemnegatív szám lehet, vagy üresen hagyható") \
    X(UnexpectedResponse, Text, "unexpectedResponse", "a szerver váratlan választ adott: {}") \
    X(UnknownServerData, Text, "unknownServerData", "a szerver ismeretlen adatot küldött: {}") \
    X(InvalidRequestData, Text, "invalidRequestData", "a felület érvénytelen adatot küldött: {}") \
    X(ResponseNotJson, None, "responseNotJson", "a szerver válasza HTML, nem JSON") \
    X(PasswordNotReturned, None, "passwordNotReturned", "a szerver válasza sem új jelszót, sem a reset-link elküldésének visszaigazolását nem tartalmazta") \
    X(TokenNotReturned, None, "tokenNotReturned", "a szerver elfogadta a bejelentkezést, de nem küldött hozzáférési tokent") \
    X(AdminProbeFailed, Text, "adminProbeFailed", "nem sikerült ellenőrizni az admin jogosultságot: {}") \
    X(DataDirUnavailable, Text, "dataDirUnavailable", "az alkalmazás adatkönyvtára nem érhető el: {}") \
    X(UserNotFound, None, "userNotFound", "nincs ilyen felhasználó a szerveren") \
    X(GroupNotFound, None, "groupNotFound", "ez a csoport nem létezik a szerveren") \
    X(GroupNameConflict, Text, "groupNameConflict", "ilyen nevű csoport már van: {}") \
    X(InvalidGroupName, Text, "invalidGroupName", "érvénytelen csoportnév: {}") \
    X(EmptyGroupName, None, "emptyGroupName", "a csoport neve nem lehet üres") \
    X(GroupNameHasDisallowedCharacter, Text, "groupNameHasDisallowedCharacter", "a csoport neve nem tartalmazhat ilyen karaktert: {}") \
    X(LastOwnerRemoval, None, "lastOwnerRemoval", "a tulajdonos nem távolítható el a saját csoportjából") \
    X(WeakPassword, Text, "weakPassword", "a szerver elutasította az új jelszót: {}") \
    X(AdminRightsRevoked, None, "adminRightsRevoked", "ez a fiók időközben elvesztette az adminisztrátori jogát") \
    X(UserAlreadyExists, None, "userAlreadyExists", "már létezik felhasználó ezzel az e-mail címmel") \
    X(ProfileRetargeted, None, "profileRetargeted", "a profil szerver-címe vagy felhasználóneve megváltozott, amíg a csatlakozás tartott, ezért a kapcsolat nem jött létre — ellenőrizd az adatokat, és csatlakozz újra") \
    X(NotConnectedToServer, None, "notConnectedToServer", "nincs élő kapcsolat egyetlen szerverrel sem") \
    X(GroupManagementNotPermitted, None, "groupManagementNotPermitted", "a csoporttagság módosításához csoport-kezelői jog kell") \
    X(MemberAddRejected, Text, "memberAddRejected", "a szerver elutasította a felhasználó hozzáadását a csoporthoz: {}") \
    X(LibraryNotFound, None, "libraryNotFound", "ez a könyvtár nem létezik a szerveren") \
    X(EncryptedLibraryNotBrowsable, None, "encryptedLibraryNotBrowsable", "titkosított könyvtár tartalma nem böngészhető") \
    X(ContentBrowsingDisabled, None, "contentBrowsingDisabled", "a szerver nem engedi a könyvtárak tartalmának böngészését") \
    X(PathNotFound, Text, "pathNotFound", "a keresett fájl vagy mappa nincs meg: {}") \
    X(HistoryLimitNotApplicable, None, "historyLimitNotApplicable", "a szerver elutasította a verziótörténet-szabályt") \
    X(ServerOperationFailed, Text, "serverOperationFailed", "a szerver nem tudta végrehajtani a műveletet: {}") \
    X(UploadFailed, Text, "uploadFailed", "a feltöltés nem sikerült: {}") \
    X(LocalFileUnreadable, Text, "localFileUnreadable", "a kiválasztott fájl nem olvasható: {}") \
    X(LocalFileUnwritable, Text, "localFileUnwritable", "a fájl nem írható a megadott helyre: {}") \
    X(LibraryNotInTrash, None, "libraryNotInTrash", "ez a könyvtár már nincs a kukában") \
    X(SystemLibraryProtected, Text, "systemLibraryProtected", "a rendszer-könyvtár nem törölhető: {}") \
    X(EmptyLibraryName, None, "emptyLibraryName", "a könyvtár neve nem lehet üres") \
    X(LibraryNameHasDisallowedCharacter, Text, "libraryNameHasDisallowedCharacter", "a könyvtár neve nem tartalmazhat ilyen karaktert: {}") \
    X(LibraryNameReserved, None, "libraryNameReserved", "a könyvtár neve nem lehet „..”") \
    X(InvalidLibraryName, Text, "invalidLibraryName", "a szerver elutasította ezt a könyvtárnevet: {}") \
    X(TransferTargetNotFound, Text, "transferTargetNotFound", "nincs ilyen felhasználó a szerveren: {}") \
    X(TransferRejected, Text, "transferRejected", "a szerver elutasította a tulajdonos-átadást: {}") \
    X(ShareManagementNotPermitted, None, "shareManagementNotPermitted", "a megosztások kezeléséhez külön adminisztrátori jog kell") \
    X(ShareLinkNotFound, None, "shareLinkNotFound", "ez a megosztási link már nem létezik") \
    X(FolderNotFound, None, "folderNotFound", "ez a mappa nem létezik a könyvtárban") \
    X(ShareTargetNotFound, Text, "shareTargetNotFound", "nincs ilyen felhasználó vagy csoport a szerveren: {}") \
    X(ShareNotFound, None, "shareNotFound", "ez a felhasználó vagy csoport nincs megosztva erre a könyvtárra") \
    X(InvalidSharePermission, Text, "invalidSharePermission", "a szerver elutasította ezt a jogosultságot: {}") \
    X(LinkDetailUnavailable, None, "linkDetailUnavailable", "a szerver nem tudta összeállítani ennek a linknek az adatait") \
    X(UserManagementNotPermitted, None, "userManagementNotPermitted", "a felhasználó hozzáféréseinek megtekintéséhez külön adminisztrátori jog kell") \
    X(NasNotConfigured, None, "nasNotConfigured", "nincs beállítva NAS-kapcsolat") \
    X(NasPasswordMissing, None, "nasPasswordMissing", "a NAS-kapcsolathoz nincs mentett jelszó") \
    X(NasCertificateUntrusted, Text, "nasCertificateUntrusted", "a NAS tanúsítványa nem megbízható: {}") \
    X(NasUnreachable, Text, "nasUnreachable", "a NAS nem érhető el: {}") \
    X(NasDisabled, None, "nasDisabled", "a NAS-modul ki van kapcsolva") \
    X(NasNotConnected, None, "nasNotConnected", "nincs élő kapcsolat a NAS-szal") \
    X(NasSessionExpired, None, "nasSessionExpired", "a NAS munkamenete lejárt") \
    X(NasApiUnavailable, Text, "nasApiUnavailable", "ez a NAS nem támogatja a kért File Station műveletet: {}") \
    X(NasPermissionDenied, None, "nasPermissionDenied", "a NAS-fióknak nincs jogosultsága ehhez a művelethez") \
    X(NasAccountDisabled, None, "nasAccountDisabled", "ezt a NAS-fiókot letiltották") \
    X(NasReadOnly, None, "nasReadOnly", "a NAS megosztott könyvtára csak olvasható") \
    X(NasTargetExists, None, "nasTargetExists", "ilyen nevű fájl vagy mappa már van a NAS-on") \
    X(NasNoSpace, None, "nasNoSpace", "nincs elég szabad hely a NAS-on") \
    X(NasOperationFailed, Text, "nasOperationFailed", "a NAS nem tudta végrehajtani a műveletet (hibakód: {})") \
    X(NasInvalidPath, Text, "nasInvalidPath", "érvénytelen NAS-útvonal: {}") \
    X(NasVolumePathUsed, Text, "nasVolumePathUsed", "a NAS-útvonal a kötet elérési útja; a megosztott könyvtár nevével kell kezdődnie: {}") \
    X(NasPathOutsideRoot, Text, "nasPathOutsideRoot", "ez az útvonal kilépne a beállított NAS-mappából: {}") \
    X(NasTaskTimedOut, Text, "nasTaskTimedOut", "a NAS-művelet nem fejeződött be időben (feladat: {})") \
    X(ReportWriteFailed, Text, "reportWriteFailed", "a riport mentése nem sikerült: {}") \
    X(BulkAlreadyRunning, None, "bulkAlreadyRunning", "már fut egy tömeges művelet") \
    X(Other, General, "internalError", "{}")

// Enumerators follow the rows in order from zero, so each value also indexes the row table. With
// an 8-bit underlying type the list can hold at most 256 rows.
enum class ErrorKind : std::uint8_t {
#define PALVORIA_X(name, payload, code, message) name,
    PALVORIA_APP_ERRORS(PALVORIA_X)
#undef PALVORIA_X
};

// Each row expands to "+1", so the constant is 0+1+1+… and equals the number of rows. It sizes the
// row table in error.cpp.
inline constexpr std::size_t kErrorKindCount = 0
#define PALVORIA_X(name, payload, code, message) +1
    PALVORIA_APP_ERRORS(PALVORIA_X)
#undef PALVORIA_X
    ;

// The payload column chooses both the factory's signature and how detail, message and debug form
// read the payload. None maps to monostate, Text to string, Versions to VersionPair, Uuid to Uuid,
// and Object and General to ErrorObjectPtr.
enum class PayloadKind : std::uint8_t { None, Text, Versions, Uuid, Object, General };

// An error object of an outside component (HTTP client, secret service,
// SQLite, migration runner, JSON reader) or a general error: a text, an
// optional cause and a diagnostic form. Immutable and shareable across threads.
struct ErrorObject {
    // The top text of this error. Object factories given a plain string store it here.
    std::string text;
    // The cause of this error, or null at the end of the chain. error_chain_text and the debug
    // form both follow it.
    std::shared_ptr<const ErrorObject> source;
    std::string diag;  // empty: the diagnostic form is derived from text
};
using ErrorObjectPtr = std::shared_ptr<const ErrorObject>;

// The result is a shared pointer to const, so any number of holders can share one object but none
// can change it.
ErrorObjectPtr make_error_object(std::string text, ErrorObjectPtr source = nullptr,
                                 std::string diag = {});

// Both parts are kept as text, e.g. "7.0" and "9.0", and both appear in the message, the detail
// and the debug form.
struct VersionPair {
    std::string found;
    std::string minimum;
};

// Stores only a kind and a payload. Every text is computed on demand from the table by the free
// functions below.
class AppError {
public:
    using Payload = std::variant<std::monostate, std::string, VersionPair, Uuid, ErrorObjectPtr>;

    // One factory per variant, named like the variant, taking its payload.
#define PALVORIA_FACTORY_None(name) \
    static AppError name() { return AppError(ErrorKind::name, std::monostate{}); }
// Text variants keep their string whole. The 2000 code point bound is applied only when a detail
// or message is made from it.
#define PALVORIA_FACTORY_Text(name) \
    static AppError name(std::string text) { return AppError(ErrorKind::name, std::move(text)); }
#define PALVORIA_FACTORY_Versions(name)                                        \
    static AppError name(std::string found, std::string minimum) {             \
        return AppError(ErrorKind::name, VersionPair{std::move(found), std::move(minimum)}); \
    }
#define PALVORIA_FACTORY_Uuid(name) \
    static AppError name(const Uuid& id) { return AppError(ErrorKind::name, id); }
// Object variants take either an existing object, which keeps its cause chain, or a plain text. A
// plain text is wrapped into a new object with no cause and an empty diag.
#define PALVORIA_FACTORY_Object(name)                                         \
    static AppError name(ErrorObjectPtr object) {                             \
        return AppError(ErrorKind::name, std::move(object));                  \
    }                                                                         \
    static AppError name(std::string text) {                                  \
        return AppError(ErrorKind::name, make_error_object(std::move(text))); \
    }
// Other gets the same two overloads; only its table row, with code "internalError" and template
// "{}", sets it apart.
#define PALVORIA_FACTORY_General(name) PALVORIA_FACTORY_Object(name)
// The payload column is pasted into the macro name, so each row picks its matching factory. A row
// whose payload kind has no factory macro does not compile.
#define PALVORIA_X(name, payload, code, message) PALVORIA_FACTORY_##payload(name)
    PALVORIA_APP_ERRORS(PALVORIA_X)
#undef PALVORIA_X
#undef PALVORIA_FACTORY_None
#undef PALVORIA_FACTORY_Text
#undef PALVORIA_FACTORY_Versions
#undef PALVORIA_FACTORY_Uuid
#undef PALVORIA_FACTORY_Object
#undef PALVORIA_FACTORY_General

    // A stored profile's id in its canonical form.
    static AppError ProfileNotFound(const Uuid& id) { return ProfileNotFound(id.to_string()); }

    // Kind and payload are fixed at construction, and no member changes them later.
    ErrorKind kind() const noexcept { return kind_; }
    const Payload& payload() const noexcept { return payload_; }
    // The one text of a Text variant; empty for the others.
    const std::string& text() const noexcept;

    // Compares the kind only, so e == ErrorKind::Network holds for any Network error whatever its
    // cause.
    bool operator==(ErrorKind k) const noexcept { return kind_ == k; }

private:
    // Private, so only the factories pair a kind with a payload. The std::get calls in error.cpp
    // rely on the alternative matching the row's payload kind.
    AppError(ErrorKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    ErrorKind kind_;
    // Holds the alternative chosen by the factory of kind_. For the Object and General kinds the
    // pointer may still be null.
    Payload payload_;
};

// The wire code, which can differ from the variant name: Sqlite gives "databaseError" and Json
// gives "processingError".
std::string_view error_code(const AppError& e) noexcept;
// Serves callers that have a kind but no error value, such as tests of the table.
std::string_view error_code(ErrorKind k) noexcept;
// The variant name as written in the list, e.g. "Sqlite", produced by stringizing the first
// column.
std::string_view error_variant_name(ErrorKind k) noexcept;
// The payload column of the kind's row, as used to pick the factory.
PayloadKind error_payload_kind(ErrorKind k) noexcept;
// The Hungarian display text: the message template with the payload filled in.
std::string error_message(const AppError& e);
// The detail of the wire record: present exactly for the variants with a
// payload; never longer than 2,000 code points (a longer text is cut, "…").
std::optional<std::string> error_detail(const AppError& e);
// The wrapped error object of Network, Keyring, Sqlite, Migration, Json, Other.
ErrorObjectPtr error_source(const AppError& e);
// Diagnostic form, for logs of developers only; never shown to the user.
std::string error_debug(const AppError& e);

// An error's own text followed by its causes' texts, joined by ": "; a cause
// whose text already occurs in the last kept text is left out.
std::string error_chain_text(const ErrorObject& e);

// The AppError as a general error object (its message, diagnostic form and source).
ErrorObjectPtr to_error_object(const AppError& e);

}  // namespace palvoria
