import { describe, expect, it } from "vitest";
import { createI18n } from "./setup";
import { en, hu, ro } from "./locales";
import type { TranslationTable } from "./locales/types";

const tables: Record<string, TranslationTable> = { en, hu, ro };

function flatten(table: TranslationTable): Map<string, string> {
  const out = new Map<string, string>();
  for (const [group, names] of Object.entries(table)) {
    for (const [name, text] of Object.entries(names)) out.set(`${group}.${name}`, text);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

// The codes of the native error table, in its declaration order.
const ERROR_CODES = [
  "insecureUrl", "invalidUrl", "emptyAddress", "addressContainsCredentials", "emptyProfileName",
  "emptyUsername", "network", "invalidCredentials", "invalidOtp", "notAdmin", "unsupportedServer",
  "unparseableVersion", "keyringError", "databaseError", "migrationError", "processingError",
  "profileNotFound", "duplicateProfile", "invalidEmail", "invalidQuota", "unexpectedResponse",
  "unknownServerData", "invalidRequestData", "responseNotJson", "passwordNotReturned", "tokenNotReturned",
  "adminProbeFailed", "dataDirUnavailable", "userNotFound", "groupNotFound", "groupNameConflict",
  "invalidGroupName", "emptyGroupName", "groupNameHasDisallowedCharacter", "lastOwnerRemoval",
  "weakPassword", "adminRightsRevoked", "userAlreadyExists", "profileRetargeted", "notConnectedToServer",
  "groupManagementNotPermitted", "memberAddRejected", "libraryNotFound", "encryptedLibraryNotBrowsable",
  "contentBrowsingDisabled", "pathNotFound", "historyLimitNotApplicable", "serverOperationFailed",
  "uploadFailed", "localFileUnreadable", "localFileUnwritable", "libraryNotInTrash",
  "systemLibraryProtected", "emptyLibraryName", "libraryNameHasDisallowedCharacter", "libraryNameReserved",
  "invalidLibraryName", "transferTargetNotFound", "transferRejected", "shareManagementNotPermitted",
  "shareLinkNotFound", "folderNotFound", "shareTargetNotFound", "shareNotFound", "invalidSharePermission",
  "linkDetailUnavailable", "userManagementNotPermitted", "nasNotConfigured", "nasPasswordMissing",
  "nasCertificateUntrusted", "nasUnreachable", "nasDisabled", "nasNotConnected", "nasSessionExpired",
  "nasApiUnavailable", "nasPermissionDenied", "nasAccountDisabled", "nasReadOnly", "nasTargetExists",
  "nasNoSpace", "nasOperationFailed", "nasInvalidPath", "nasVolumePathUsed", "nasPathOutsideRoot",
  "nasTaskTimedOut", "reportWriteFailed", "bulkAlreadyRunning", "internalError",
];

// The codes whose native error carries a detail text.
const DETAIL_CODES = [
  "insecureUrl", "invalidUrl", "network", "unsupportedServer", "unparseableVersion", "keyringError",
  "databaseError", "migrationError", "processingError", "profileNotFound", "internalError",
  "unexpectedResponse", "unknownServerData", "invalidRequestData", "adminProbeFailed", "dataDirUnavailable",
  "weakPassword", "groupNameConflict", "invalidGroupName", "groupNameHasDisallowedCharacter",
  "memberAddRejected", "systemLibraryProtected", "libraryNameHasDisallowedCharacter", "invalidLibraryName",
  "transferTargetNotFound", "transferRejected", "shareTargetNotFound", "invalidSharePermission",
  "nasCertificateUntrusted", "nasUnreachable", "nasApiUnavailable", "nasOperationFailed", "nasInvalidPath",
  "nasVolumePathUsed", "nasPathOutsideRoot", "nasTaskTimedOut", "pathNotFound", "serverOperationFailed",
  "uploadFailed", "localFileUnreadable", "localFileUnwritable", "reportWriteFailed",
];

describe("translation tables", () => {
  const flat = Object.fromEntries(Object.entries(tables).map(([lng, t]) => [lng, flatten(t)]));

  it("the reference lists hold 88 distinct codes, 42 of them with a detail", () => {
    expect(new Set(ERROR_CODES).size).toBe(88);
    expect(new Set(DETAIL_CODES).size).toBe(42);
    expect(DETAIL_CODES.every((c) => ERROR_CODES.includes(c))).toBe(true);
  });

  it("have identical key sets, two-part keys and non-empty texts", () => {
    const keys = [...flat.en.keys()].sort();
    for (const [lng, map] of Object.entries(flat)) {
      expect([...map.keys()].sort(), lng).toEqual(keys);
      for (const [key, text] of map) {
        expect(key.split("."), key).toHaveLength(2);
        expect(text.trim(), `${lng} ${key}`).not.toBe("");
      }
    }
  });

  it("use the same placeholders for a key in every language", () => {
    for (const [key, text] of flat.en) {
      for (const lng of ["hu", "ro"]) {
        expect(placeholders(flat[lng].get(key)!), `${lng} ${key}`).toEqual(placeholders(text));
      }
    }
  });

  it.each(Object.keys(tables))("%s: errors holds exactly the native codes, {{detail}} exactly where a detail exists", (lng) => {
    const errors = tables[lng].errors;
    expect(Object.keys(errors).sort()).toEqual([...ERROR_CODES].sort());
    const withDetail = Object.entries(errors)
      .filter(([, text]) => text.includes("{{detail}}"))
      .map(([code]) => code)
      .sort();
    expect(withDetail).toEqual([...DETAIL_CODES].sort());
    for (const text of Object.values(errors)) {
      expect(placeholders(text).every((p) => p === "detail")).toBe(true);
    }
  });

  it.each(Object.keys(tables))("%s: every plural text has the one, few and other forms", (lng) => {
    const keys = [...flat[lng].keys()];
    const bases = new Set(keys.filter((k) => /_(one|few|other)$/.test(k)).map((k) => k.replace(/_(one|few|other)$/, "")));
    expect(bases.size).toBeGreaterThan(0);
    for (const base of bases) {
      for (const form of ["one", "few", "other"]) expect(keys, base).toContain(`${base}_${form}`);
      expect(keys, base).not.toContain(base);
    }
  });

  it("carry the texts given for the frame in all three languages", () => {
    const given: Array<[string, string, string, string]> = [
      ["errors.network", "The server could not be reached: {{detail}}", "a szerver nem érhető el: {{detail}}", "Serverul nu poate fi contactat: {{detail}}"],
      ["errors.invalidCredentials", "Incorrect username or password.", "hibás felhasználónév vagy jelszó", "Nume de utilizator sau parolă incorectă."],
      ["errors.internalError", "Internal program error. Technical detail: {{detail}}", "Belső programhiba. Technikai részlet: {{detail}}", "Eroare internă de program. Detaliu tehnic: {{detail}}"],
      ["errors.bulkAlreadyRunning", "A bulk operation is already running — wait for it to finish.", "Már fut egy tömeges művelet — várd meg a végét.", "O operațiune în masă este deja în curs — așteptați finalizarea."],
      ["language.aria", "Language", "Nyelv", "Limbă"],
      ["shell.systemLibrary", "System library", "Rendszerkönyvtár", "Bibliotecă de sistem"],
      ["updates.upToDate", "You're up to date.", "Naprakész vagy.", "Ești la zi."],
      ["session.signOutConfirmTitle", "Sign out of {{name}}?", "Kijelentkezel innen: {{name}}?", "Te deconectezi de la {{name}}?"],
      ["profiles.cancel", "Cancel", "Mégse", "Anulează"],
      ["feedback.entriesDeleted_other", "{{count}} items deleted.", "{{count}} elem törölve.", "{{count}} de elemente șterse."],
      ["app.title", "Palvoria Admin", "Palvoria Admin", "Palvoria Admin"],
    ];
    for (const [key, e, h, r] of given) {
      expect([flat.en.get(key), flat.hu.get(key), flat.ro.get(key)], key).toEqual([e, h, r]);
    }
  });

  it("carry the connection form's error texts in all three languages", () => {
    const given: Array<[string, string, string, string]> = [
      ["emptyProfileName", "The connection name cannot be empty.", "a profil neve nem lehet üres", "Denumirea conexiunii nu poate fi goală."],
      ["emptyAddress", "The server address cannot be empty.", "üres cím", "Adresa serverului nu poate fi goală."],
      ["invalidUrl", "Invalid server address: {{detail}}", "érvénytelen szerver cím: {{detail}}", "Adresă de server nevalidă: {{detail}}"],
      ["duplicateProfile", "A connection with this name, or with this server and username pair, already exists.", "már létezik profil ezzel a névvel vagy szerver-felhasználó párossal", "Există deja o conexiune cu acest nume, sau cu aceeași pereche server și utilizator."],
      ["profileNotFound", "No such connection: {{detail}}", "nincs ilyen profil: {{detail}}", "Nu există o astfel de conexiune: {{detail}}"],
    ];
    for (const [code, e, h, r] of given) {
      expect([en.errors[code], hu.errors[code], ro.errors[code]], code).toEqual([e, h, r]);
    }
  });

  it("carry the English error texts the views quote", () => {
    const given: Array<[string, string]> = [
      ["libraryNotInTrash", "This library is no longer in the trash — it has since been restored or permanently deleted. Refresh the trash."],
      ["shareLinkNotFound", "This share link no longer exists — it has since been revoked, or it expired and was removed. Refresh the list."],
      ["transferTargetNotFound", "There is no such user on the server, so the transfer did not happen: {{detail}}"],
      ["lastOwnerRemoval", "The owner cannot be removed from their own group. Transfer ownership first."],
    ];
    for (const [code, e] of given) expect(en.errors[code], code).toBe(e);
  });

  it("holds the 43 feedback keys", () => {
    expect(Object.keys(en.feedback)).toHaveLength(43);
  });
});

describe("plural choice", () => {
  const memory = () => {
    let stored: string | null = null;
    return { read: () => stored, write: (v: string) => void (stored = v) };
  };

  // CLDR: en and hu know only one/other; ro has few for 0, 2–19 and n > 100 ending in 01–19.
  it.each([
    ["en", ["other", "one", "other", "other", "other"]],
    ["hu", ["other", "one", "other", "other", "other"]],
    ["ro", ["few", "one", "few", "other", "few"]],
  ])("%s for 0, 1, 2, 20, 101", async (lng, forms) => {
    const i18n = createI18n(memory(), null);
    await i18n.changeLanguage(lng);
    const table = tables[lng].feedback;
    const got = [0, 1, 2, 20, 101].map((count) => i18n.t("feedback.entriesDeleted", { count }));
    const want = [0, 1, 2, 20, 101].map((count, i) =>
      table[`entriesDeleted_${forms[i]}`].replace("{{count}}", String(count)),
    );
    expect(got).toEqual(want);
  });
});
