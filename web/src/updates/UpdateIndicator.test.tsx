import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import { installFakeBridge, type FakeBridge } from "../test/bridge";
import { toastStore } from "../ui/toast-store";
import { UpdateIndicator } from "./UpdateIndicator";
import { createUpdateStore, type UpdateStore } from "./updateStore";

const CHECK = "plugin:updater|check";

function metadata(version: string, extra: Record<string, unknown> = {}) {
  return { rid: 7, currentVersion: "1.2.0", version, date: null, body: null, rawJson: { version }, ...extra };
}

const toastTexts = () => toastStore.getState().toasts.map((t) => t.message);

describe("UpdateIndicator", () => {
  let bridge: FakeBridge;
  let store: UpdateStore;

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    bridge = installFakeBridge({ "plugin:app|version": (c) => c.ok("1.2.0") });
    store = createUpdateStore();
  });
  afterEach(() => {
    act(() => toastStore.getState().reset());
    delete window.__PALVORIA_IPC__;
  });

  /** Answers the newest check call and lets React settle. */
  const answerCheck = (reply: unknown, index = -1) =>
    act(async () => {
      bridge.of(CHECK).at(index)!.ok(reply);
    });

  async function mountWithOffer(meta: unknown) {
    const view = render(<UpdateIndicator store={store} />);
    await answerCheck(meta);
    return view;
  }

  const versionButton = () => screen.getByTitle("Check for updates");

  describe("on mount", () => {
    it("reads the version and runs a silent check that shows nothing when up to date", async () => {
      render(<UpdateIndicator store={store} />);
      expect(bridge.of(CHECK)).toHaveLength(1);
      expect(await screen.findByRole("button", { name: "v1.2.0" })).toHaveAttribute("title", "Check for updates");
      expect(versionButton()).toBeDisabled();
      await answerCheck(null);
      expect(versionButton()).toBeEnabled();
      expect(toastTexts()).toEqual([]);
      expect(screen.queryByRole("alert")).toBeNull();
    });

    it("a failed silent check only warns", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      render(<UpdateIndicator store={store} />);
      await act(async () => bridge.of(CHECK)[0].fail("offline"));
      expect(warn).toHaveBeenCalledWith("[updates] a háttér-ellenőrzés nem sikerült:", "offline");
      expect(screen.queryByRole("alert")).toBeNull();
      expect(toastTexts()).toEqual([]);
    });

    it("hides the version button when the version cannot be read, but still offers an update", async () => {
      bridge = installFakeBridge({ "plugin:app|version": (c) => c.fail("no version") });
      const { container } = render(<UpdateIndicator store={store} />);
      await act(async () => {});
      expect(container).toBeEmptyDOMElement();
      await answerCheck(metadata("1.2.1"));
      expect(screen.queryByTitle("Check for updates")).toBeNull();
      expect(screen.getByRole("button", { name: "Update to 1.2.1" })).toBeInTheDocument();
    });

    it("each mount checks again", async () => {
      const first = render(<UpdateIndicator store={store} />);
      await answerCheck(null);
      first.unmount();
      render(<UpdateIndicator store={store} />);
      expect(bridge.of(CHECK)).toHaveLength(2);
      expect(bridge.of("plugin:app|version")).toHaveLength(2);
    });
  });

  describe("manual check", () => {
    it("shows \"You're up to date.\" when it ends idle", async () => {
      const user = userEvent.setup();
      render(<UpdateIndicator store={store} />);
      await answerCheck(null);
      await user.click(await screen.findByRole("button", { name: "v1.2.0" }));
      expect(versionButton()).toBeDisabled();
      expect(bridge.of(CHECK)[1].args).toEqual({});
      await answerCheck(null);
      expect(toastTexts()).toEqual(["You're up to date."]);
    });

    it("shows no toast when it finds an update", async () => {
      const user = userEvent.setup();
      render(<UpdateIndicator store={store} />);
      await answerCheck(null);
      await user.click(await screen.findByRole("button", { name: "v1.2.0" }));
      await answerCheck(metadata("1.10.0"));
      expect(screen.getByRole("button", { name: "Update to 1.10.0" })).toBeInTheDocument();
      expect(toastTexts()).toEqual([]);
    });

    it("shows the failure with the translated error and keeps the button usable", async () => {
      const user = userEvent.setup();
      render(<UpdateIndicator store={store} />);
      await answerCheck(null);
      await user.click(await screen.findByRole("button", { name: "v1.2.0" }));
      await act(async () =>
        bridge.of(CHECK)[1].fail({ code: "network", message: "hálózati hiba: timeout", detail: "timeout" }),
      );
      const alert = screen.getByRole("alert");
      expect(alert.textContent).toMatch(/^Update check failed \S/);
      expect(alert).toHaveTextContent("timeout");
      expect(versionButton()).toBeEnabled();
      expect(toastTexts()).toEqual([]);
    });

    it("shows no toast while a newer check still runs", async () => {
      const user = userEvent.setup();
      render(<UpdateIndicator store={store} />);
      await answerCheck(null, 0);
      await user.click(await screen.findByRole("button", { name: "v1.2.0" }));
      // A frame change mounts a second indicator, whose check supersedes the manual one.
      render(<UpdateIndicator store={store} />);
      await answerCheck(null, 1);
      expect(toastTexts()).toEqual([]);
      await answerCheck(null, 2);
      expect(store.getState().phase).toEqual({ kind: "idle" });
      expect(toastTexts()).toEqual([]);
    });
  });

  describe("release notes popover", () => {
    it("opens and closes through the update button, Later and Download", async () => {
      const user = userEvent.setup();
      await mountWithOffer(metadata("1.2.1", { body: "Faster sign-in" }));
      const update = screen.getByRole("button", { name: "Update to 1.2.1" });
      expect(update).toHaveAttribute("aria-expanded", "false");
      expect(screen.queryByRole("dialog")).toBeNull();

      await user.click(update);
      const dialog = screen.getByRole("dialog", { name: "What's new in 1.2.1" });
      expect(update).toHaveAttribute("aria-expanded", "true");
      expect(dialog).toHaveTextContent("Faster sign-in");
      await user.click(update);
      expect(screen.queryByRole("dialog")).toBeNull();

      await user.click(update);
      await user.click(screen.getByRole("button", { name: "Later" }));
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(bridge.of("plugin:updater|download")).toHaveLength(0);

      await user.click(update);
      await user.click(screen.getByRole("button", { name: "Download" }));
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(bridge.of("plugin:updater|download")).toHaveLength(1);
      expect(bridge.of("plugin:updater|download")[0].args.rid).toBe(7);
    });

    it("stays open while hidden and shows again when the update is offered again", async () => {
      const user = userEvent.setup();
      await mountWithOffer(metadata("1.2.1", { body: "Notes" }));
      await user.click(screen.getByRole("button", { name: "Update to 1.2.1" }));
      expect(screen.getByRole("dialog")).toBeInTheDocument();

      await act(async () => void store.getState().check({ silent: true }));
      expect(screen.queryByRole("dialog")).toBeNull();
      await answerCheck(metadata("1.2.1", { body: "Notes" }));
      expect(screen.getByRole("dialog", { name: "What's new in 1.2.1" })).toBeInTheDocument();
    });

    it.each<[string, string, Record<string, unknown>, string]>([
      ["hu", "Újdonságok a 1.2.1 verzióban", { notes_i18n: { hu: "Gyorsabb belépés", en: "Faster sign-in" } }, "Gyorsabb belépés"],
      ["ro", "Noutăți în versiunea 1.2.1", { notes_i18n: { hu: "Gyorsabb belépés", en: "Faster sign-in" } }, "Faster sign-in"],
      ["en", "What's new in 1.2.1", { notes_i18n: { hu: "Gyorsabb belépés" } }, "Manifest notes"],
    ])("in %s shows the notes chosen for it", async (lang, title, raw, shown) => {
      await i18n.changeLanguage(lang);
      const user = userEvent.setup();
      await mountWithOffer(metadata("1.2.1", { body: "Manifest notes", rawJson: { version: "1.2.1", ...raw } }));
      await user.click(screen.getByRole("button", { name: /1\.2\.1/ }));
      expect(screen.getByRole("dialog", { name: title })).toHaveTextContent(shown);
    });

    it("falls back to the manifest notes with a warning when no per-language entry is usable", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const user = userEvent.setup();
      await mountWithOffer(metadata("1.2.1", { body: "Manifest notes", rawJson: { notes_i18n: { en: "  ", hu: 3 } } }));
      expect(warn).toHaveBeenCalledWith(
        "[updates] a notes_i18n jelen van, de egyetlen nyelven sem használható:",
        { en: "  ", hu: 3 },
      );
      await user.click(screen.getByRole("button", { name: "Update to 1.2.1" }));
      expect(screen.getByRole("dialog")).toHaveTextContent("Manifest notes");
    });

    it("says so when the release has no notes", async () => {
      const user = userEvent.setup();
      await mountWithOffer(metadata("1.2.1", { body: "   " }));
      await user.click(screen.getByRole("button", { name: "Update to 1.2.1" }));
      expect(screen.getByRole("dialog")).toHaveTextContent("This release did not include any notes.");
    });

    it("renders the notes' Markdown as elements and markup in them as plain text", async () => {
      const user = userEvent.setup();
      const body = [
        "<script>window.__owned = 1</script> *before*",
        "",
        "- <img src=x onerror=alert(1)>",
        "- **Bold** item",
      ].join("\n");
      await mountWithOffer(metadata("1.2.1", { body }));
      await user.click(screen.getByRole("button", { name: "Update to 1.2.1" }));
      const dialog = screen.getByRole("dialog");
      expect(dialog.querySelector("script, img")).toBeNull();
      expect(dialog).toHaveTextContent("<script>window.__owned = 1</script> before");
      expect(within(dialog).getByText("before").tagName).toBe("EM");
      const items = within(dialog).getAllByRole("listitem");
      expect(items.map((li) => li.textContent)).toEqual(["<img src=x onerror=alert(1)>", "Bold item"]);
      expect(within(items[1]).getByText("Bold").tagName).toBe("STRONG");
      expect((window as unknown as { __owned?: number }).__owned).toBeUndefined();
    });
  });

  describe("download and restart", () => {
    async function downloading() {
      const user = userEvent.setup();
      await mountWithOffer(metadata("1.2.1"));
      await user.click(screen.getByRole("button", { name: "Update to 1.2.1" }));
      await user.click(screen.getByRole("button", { name: "Download" }));
      const call = bridge.of("plugin:updater|download")[0];
      const push = (event: string, data?: unknown) =>
        act(() => call.push(call.args.onEvent, { event, data }));
      return { user, call, push };
    }

    it("shows progress without a percentage until a length is known", async () => {
      const { push } = await downloading();
      expect(screen.getByRole("status")).toHaveTextContent(/^Downloading update…$/);
      expect(versionButton()).toBeDisabled();
      push("Started", {});
      push("Progress", { chunkLength: 512 });
      expect(screen.getByRole("status")).toHaveTextContent(/^Downloading update…$/);
    });

    it("shows the percentage, never above 100", async () => {
      const { push } = await downloading();
      push("Started", { contentLength: 2000 });
      push("Progress", { chunkLength: 841 });
      expect(screen.getByRole("status")).toHaveTextContent("Downloading update… 42%");
      push("Progress", { chunkLength: 5000 });
      expect(screen.getByRole("status")).toHaveTextContent("Downloading update… 100%");
    });

    it("offers the restart when ready and installs on request", async () => {
      const { user, call } = await downloading();
      await act(async () => call.ok(12));
      expect(screen.queryByRole("status")).toBeNull();
      expect(screen.getByText("1.2.1 ready")).toBeInTheDocument();
      expect(versionButton()).toBeEnabled();
      await user.click(screen.getByRole("button", { name: "Restart now" }));
      expect(bridge.of("plugin:updater|install")[0].args).toEqual({ updateRid: 7, bytesRid: 12 });
      await act(async () => bridge.of("plugin:updater|install")[0].fail("Permission denied"));
      expect(screen.getByRole("alert")).toHaveTextContent("Update check failed Permission denied");
      expect(bridge.of("plugin:process|restart")).toHaveLength(0);
    });
  });
});
