import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/instance";
import type { Profile, ProfileInput } from "./api";
import { capacityBytes, ProfileForm } from "./ProfileForm";

const stored: Profile = {
  id: "p1",
  name: "Head office",
  baseUrl: "https://files.example.com/",
  username: "admin@example.com",
  lastConnectedAt: null,
  diskCapacityBytes: 1_500_000_000,
  statsRangeDays: 30,
};

async function fillNew(capacity: string) {
  const user = userEvent.setup();
  await user.type(screen.getByLabelText("Label"), "  Branch ");
  await user.type(screen.getByLabelText("Server address"), " files.example.com ");
  await user.type(screen.getByLabelText("Username"), " admin@example.com");
  if (capacity !== "") await user.type(screen.getByLabelText("Disk capacity (GB, optional)"), capacity);
  await user.click(screen.getByRole("button", { name: "Save" }));
}

describe("ProfileForm", () => {
  beforeEach(async () => {
    await i18n.changeLanguage("en");
  });

  it.each([
    ["1.5", 1_500_000_000],
    ["0", null],
    ["", null],
    ["0.000000001", 1],
  ])("capacity %j is sent as %j, the texts untrimmed", async (capacity, bytes) => {
    const onSubmit = vi.fn<(input: ProfileInput) => Promise<unknown>>().mockResolvedValue(undefined);
    render(<ProfileForm onSubmit={onSubmit} onCancel={() => {}} />);
    await fillNew(capacity);
    expect(onSubmit).toHaveBeenCalledExactlyOnceWith({
      name: "  Branch ",
      baseUrl: " files.example.com ",
      username: " admin@example.com",
      diskCapacityBytes: bytes,
    });
  });

  // The field's minimum keeps the browser from submitting a negative number,
  // so that case is checked on the conversion itself.
  it.each([
    ["-2", null],
    ["1.5", 1_500_000_000],
    [" 2.5 ", 2_500_000_000],
    ["abc", null],
    ["1e999", null],
    ["NaN", null],
    ["  ", null],
  ])("capacity text %j gives %j", (text, bytes) => {
    expect(capacityBytes(text)).toBe(bytes);
  });

  it.each([
    [1_500_000_000, "1.5"],
    [1_234_567_891, "1.234567891"],
    [null, ""],
  ])("a stored capacity of %j bytes shows %j", (bytes, text) => {
    render(<ProfileForm initial={{ ...stored, diskCapacityBytes: bytes }} onSubmit={vi.fn()} onCancel={() => {}} />);
    expect(screen.getByRole("heading", { name: "Edit connection" })).toBeInTheDocument();
    expect(screen.getByLabelText("Disk capacity (GB, optional)")).toHaveValue(text === "" ? null : Number(text));
    expect(screen.getByLabelText("Label")).toHaveValue("Head office");
  });

  it("the fields carry their ids, requirements and the capacity hint", () => {
    render(<ProfileForm onSubmit={vi.fn()} onCancel={() => {}} />);
    expect(screen.getByRole("heading", { name: "Add connection" })).toBeInTheDocument();
    for (const [label, id] of [
      ["Label", "name"],
      ["Server address", "baseUrl"],
      ["Username", "username"],
    ]) {
      const field = screen.getByLabelText(label);
      expect(field).toHaveAttribute("id", id);
      expect(field).toBeRequired();
      expect(field).toHaveAttribute("placeholder");
    }
    const capacity = screen.getByLabelText("Disk capacity (GB, optional)");
    expect(capacity).toHaveAttribute("id", "diskCapacity");
    expect(capacity).toHaveAttribute("type", "number");
    expect(capacity).toHaveAttribute("min", "0");
    expect(capacity).toHaveAttribute("step", "any");
    expect(capacity).not.toBeRequired();
    expect(capacity).toHaveAccessibleDescription(/Seafile does not report the disk size/);
  });

  it("a failed save shows the translated error, keeps the values and re-enables Save", async () => {
    const user = userEvent.setup();
    let fail!: (error: unknown) => void;
    const onSubmit = vi.fn(() => new Promise((_resolve, reject) => (fail = reject)));
    const onCancel = vi.fn();
    render(<ProfileForm initial={stored} onSubmit={onSubmit} onCancel={onCancel} />);
    await user.clear(screen.getByLabelText("Label"));
    await user.type(screen.getByLabelText("Label"), "   ");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeEnabled();
    await act(async () =>
      fail({ code: "emptyProfileName", message: "a profil neve nem lehet üres", detail: null }),
    );
    expect(screen.getByRole("alert")).toHaveTextContent(i18n.t("errors.emptyProfileName"));
    expect(screen.getByLabelText("Label")).toHaveValue("   ");
    expect(screen.getByLabelText("Server address")).toHaveValue("https://files.example.com/");
    expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancel).toHaveBeenCalledOnce();
  });
});
