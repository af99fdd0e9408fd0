import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { at_local_time } from "../../lib/testing/local_time";
import type { DriveFolder, FolderMember } from "../../lib/api/records";
import { PeopleWithAccessDialog } from "./PeopleWithAccessDialog";
import { ShareLinkDialog, type ShareTarget } from "./ShareLinkDialog";

const api = vi.hoisted(() => ({
  share_link: vi.fn(),
  stop_sharing: vi.fn(),
  list_members: vi.fn(),
  add_member: vi.fn(),
  change_member_role: vi.fn(),
  remove_member: vi.fn(),
  cancel_invite: vi.fn(),
}));
vi.mock("../../lib/api/sharing", () => api);

const flush = () => act(async () => {
  for (let i = 0; i < 8; i++) await Promise.resolve();
});
const clipboard = { writeText: vi.fn() };

beforeEach(() => {
  vi.resetAllMocks();
  Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
  clipboard.writeText.mockResolvedValue(undefined);
});
afterEach(cleanup);

const file: ShareTarget = { id: "f1", name: "plan.pdf", isFolder: false, shared: false };

function open_share(item: ShareTarget) {
  const props = { onClose: vi.fn(), onChanged: vi.fn(), onNotice: vi.fn() };
  render(<ShareLinkDialog item={item} {...props} />);
  return props;
}
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("ShareLinkDialog", () => {
  it("sends nothing for an unshared item, then creates a link and shows it", async () => {
    const props = open_share(file);
    await flush();
    expect(api.share_link).not.toHaveBeenCalled();
    screen.getByText("Create a link so anyone can view this file.");
    expect(screen.queryByLabelText("Link")).toBeNull();

    api.share_link.mockResolvedValue({ token: "tok", hasPassword: false });
    fireEvent.change(screen.getByLabelText("Password (optional)"), { target: { value: " secret " } });
    fireEvent.click(button("Create link"));
    await flush();
    expect(api.share_link).toHaveBeenCalledWith("files", "f1", { expiresInDays: 0, password: " secret " });
    screen.getByText("Anyone with the link can view this file.");
    expect((screen.getByLabelText("Link") as HTMLInputElement).value).toMatch(/\/s\/tok$/);
    expect(props.onNotice).toHaveBeenCalledWith("Share link created.");
    expect(props.onChanged).toHaveBeenCalledTimes(1);
    expect(button("Save changes")).toBeTruthy();
  });

  it("Copy is disabled while no link is known, and never copies an empty text", async () => {
    api.share_link.mockRejectedValueOnce(new Error("Link service down"));
    open_share({ ...file, shared: true });
    await flush();
    screen.getByText("Link service down");
    expect(button("Copy").disabled).toBe(true);
    fireEvent.click(button("Copy"));
    await flush();
    expect(clipboard.writeText).not.toHaveBeenCalled();
    expect(screen.queryByText("Copied")).toBeNull();

    api.share_link.mockResolvedValueOnce({ token: "t2", hasPassword: false });
    fireEvent.click(button("Save changes"));
    await flush();
    fireEvent.click(button("Copy"));
    await flush();
    expect(clipboard.writeText).toHaveBeenCalledWith(expect.stringMatching(/\/s\/t2$/));
    screen.getByText("Copied");
  });

  it.each([
    ["2026-03-19T01:00:00.000Z", "2026-03-19", 5],
    ["2026-03-19T20:00:00.000Z", "2026-03-20", 6],
  ])("a link expiring at %s shows its local day %s, and saving it unchanged keeps it (%i days)", (expiresAt, day, days) =>
    at_local_time("Asia/Tokyo", "2026-03-14T01:00:00.000Z", async () => {
      api.share_link.mockResolvedValueOnce({ token: "t", hasPassword: true, expiresAt });
      open_share({ ...file, shared: true });
      await flush();
      expect((screen.getByLabelText("Expires") as HTMLInputElement).value).toBe(day);
      api.share_link.mockResolvedValueOnce({ token: "t", hasPassword: true, expiresAt });
      fireEvent.click(button("Save changes"));
      await flush();
      expect(api.share_link).toHaveBeenLastCalledWith("files", "f1", { expiresInDays: days });
    }));

  it.each([
    ["Pacific/Auckland", "2026-03-15T18:23:00Z", "2026-03-16", "2026-03-17"],
    ["America/Los_Angeles", "2026-03-15T00:30:00Z", "2026-03-14", "2026-03-15"],
  ])("in %s at %s the earliest day offered follows local today %s: %s; today typed by hand is refused", (zone, at, today, earliest) =>
    at_local_time(zone, at, async () => {
      open_share(file);
      const date = screen.getByLabelText("Expires") as HTMLInputElement;
      expect(date.min).toBe(earliest);
      fireEvent.change(date, { target: { value: today } });
      fireEvent.click(button("Create link"));
      screen.getByText("Choose a future expiry date, or leave it empty for no expiry.");
      expect(api.share_link).not.toHaveBeenCalled();
      fireEvent.change(date, { target: { value: earliest } });
      api.share_link.mockResolvedValueOnce({ token: "t", hasPassword: false });
      fireEvent.click(button("Create link"));
      await flush();
      expect(api.share_link).toHaveBeenCalledWith("files", "f1", { expiresInDays: 1 });
    }));

  it("fills the date from the link, refuses a past date, and Remove sends removePassword only", async () => {
    api.share_link.mockResolvedValueOnce({ token: "t", hasPassword: true, expiresAt: "2999-01-02T10:00:00.000Z" });
    const props = open_share({ ...file, shared: true, isFolder: true });
    await flush();
    expect(api.share_link).toHaveBeenCalledWith("folders", "f1");
    const date = screen.getByLabelText("Expires") as HTMLInputElement;
    expect(date.value).toBe("2999-01-02");
    screen.getByText("Password protected.");

    fireEvent.change(date, { target: { value: "2000-01-01" } });
    fireEvent.click(button("Save changes"));
    screen.getByText("Choose a future expiry date, or leave it empty for no expiry.");
    expect(api.share_link).toHaveBeenCalledTimes(1);

    fireEvent.change(date, { target: { value: "" } });
    fireEvent.click(button("Remove"));
    expect(screen.getByPlaceholderText("Password will be removed on save")).toBeTruthy();
    api.share_link.mockResolvedValueOnce({ token: "t", hasPassword: false });
    fireEvent.click(button("Save changes"));
    await flush();
    expect(api.share_link).toHaveBeenLastCalledWith("folders", "f1", { expiresInDays: 0, removePassword: true });
    expect(props.onNotice).toHaveBeenCalledWith("Share settings saved.");
    expect(screen.getByPlaceholderText("Set a password")).toBeTruthy();
  });

  it.each([
    ["passed", "2001-03-04T10:00:00.000Z", true],
    ["to come", "2999-01-02T10:00:00.000Z", false],
    ["none", undefined, false],
  ])("a link whose expiry has %s says it is expired: %s", async (_, expiresAt, expired) => {
    api.share_link.mockResolvedValueOnce({ token: "t", hasPassword: false, expiresAt });
    open_share({ ...file, shared: true });
    await flush();
    expect(screen.queryByText(/expired on .* and no longer opens/) !== null).toBe(expired);
    expect(screen.queryByText("Anyone with the link can view this file.") === null).toBe(expired);
    expect(screen.queryByText(/^This link ends on /) !== null).toBe(expiresAt !== undefined && !expired);
  });

  // The service ends a link at the time of day it was saved, not at the end of the day picked.
  it("says when the link ends, in local time", () =>
    at_local_time("Pacific/Auckland", "2026-12-16T03:40:00.000Z", async () => {
      api.share_link.mockResolvedValueOnce({ token: "t", hasPassword: false, expiresAt: "2026-12-20T03:40:00.000Z" });
      // Formats are made once per run of the page, in its zone: a fresh page here.
      vi.resetModules();
      const { ShareLinkDialog: Fresh } = await import("./ShareLinkDialog");
      render(<Fresh item={{ ...file, shared: true }} onClose={vi.fn()} onChanged={vi.fn()} onNotice={vi.fn()} />);
      await flush();
      expect(screen.getByText(/^This link ends on /).textContent).toMatch(/Dec\s20,\s2026.*4:40\sPM/);
    }));

  // A date typed in part, or keys pressed in the picker, leave the value empty while the field
  // shows a date: saving then would make a link that never ends.
  it("refuses to save while the date field shows part of a date", async () => {
    open_share(file);
    const date = screen.getByLabelText("Expires") as HTMLInputElement;
    Object.defineProperty(date, "validity", { value: { badInput: true }, configurable: true });
    fireEvent.keyUp(date, { key: "2" });
    expect(screen.queryByText("No expiry")).toBeNull();
    fireEvent.click(button("Create link"));
    screen.getByText("Enter the whole expiry date, or clear it for no expiry.");
    expect(api.share_link).not.toHaveBeenCalled();
  });

  it("Stop sharing closes on success and stays with the error on failure", async () => {
    api.share_link.mockResolvedValue({ token: "t", hasPassword: false });
    api.stop_sharing.mockRejectedValueOnce(new Error("Could not stop sharing."));
    const props = open_share({ ...file, shared: true });
    await flush();
    fireEvent.click(button("Stop sharing"));
    await flush();
    screen.getByText("Could not stop sharing.");
    expect(props.onClose).not.toHaveBeenCalled();
    api.stop_sharing.mockResolvedValueOnce(undefined);
    fireEvent.click(button("Stop sharing"));
    await flush();
    expect(props.onNotice).toHaveBeenCalledWith("Sharing stopped.");
    expect(props.onClose).toHaveBeenCalled();
  });
});

const folder: DriveFolder = { id: "d1", name: "Team", shared: false, createdAt: "2026-01-01T00:00:00Z" };
const owner: FolderMember = { id: "o", accountId: "o", email: "me@x.org", role: "OWNER", pending: false };

function open_people(members: FolderMember[], over: Partial<DriveFolder> = {}) {
  api.list_members.mockResolvedValue(members);
  const props = { onClose: vi.fn(), onChanged: vi.fn(), onNotice: vi.fn() };
  render(<PeopleWithAccessDialog folder={{ ...folder, ...over }} user={{ email: "me@x.org" }} {...props} />);
  return props;
}

describe("PeopleWithAccessDialog", () => {
  it("lists the owner as You and invites several addresses in order", async () => {
    const props = open_people([owner]);
    await flush();
    screen.getByText("You");
    screen.getByText("No one else has access yet. Invite people above to collaborate.");
    api.add_member.mockResolvedValue({});
    fireEvent.change(screen.getByLabelText("Invite by email"), { target: { value: "a@x.org, b@x.org c@x.org" } });
    fireEvent.keyDown(screen.getByLabelText("Invite by email"), { key: "Enter" });
    await flush();
    expect(api.add_member.mock.calls).toEqual([["d1", "a@x.org", "VIEWER"], ["d1", "b@x.org", "VIEWER"], ["d1", "c@x.org", "VIEWER"]]);
    expect(props.onNotice).toHaveBeenCalledWith("Invited 3 people.");
    expect((screen.getByLabelText("Invite by email") as HTMLInputElement).value).toBe("");
    expect(api.list_members).toHaveBeenCalledTimes(2);
  });

  it("a failed invitation stops the run, keeps the text and shows error_text with the fallback", async () => {
    open_people([owner]);
    await flush();
    api.add_member.mockResolvedValueOnce({}).mockRejectedValueOnce("not an error record");
    fireEvent.change(screen.getByLabelText("Invite by email"), { target: { value: "a@x.org b@x.org c@x.org" } });
    fireEvent.click(button("Invite"));
    await flush();
    expect(api.add_member).toHaveBeenCalledTimes(2);
    screen.getByText("b@x.org: Could not invite that person.");
    expect((screen.getByLabelText("Invite by email") as HTMLInputElement).value).toBe("a@x.org b@x.org c@x.org");

    api.add_member.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    fireEvent.click(button("Invite"));
    await flush();
    screen.getByText("a@x.org: You appear to be offline. Check your connection and try again.");
  });

  // The service's own answer to a malformed address ("email must be an email") reads as a fault.
  it.each([
    ["one address", "bob2example.test", "Enter a valid email address."],
    ["one bad address among good ones", "a@x.org bob2example.test", "bob2example.test: Enter a valid email address."],
  ])("%s without a valid form is refused before anyone is invited", async (_case, typed, message) => {
    open_people([owner]);
    await flush();
    fireEvent.change(screen.getByLabelText("Invite by email"), { target: { value: typed } });
    fireEvent.click(button("Invite"));
    await flush();
    screen.getByText(message);
    expect(api.add_member).not.toHaveBeenCalled();
    expect((screen.getByLabelText("Invite by email") as HTMLInputElement).value).toBe(typed);
  });

  it("role change, resend and remove show error_text with their own fallbacks", async () => {
    const member: FolderMember = { id: "m1", accountId: "a1", email: "ann@x.org", role: "VIEWER", pending: false };
    const invite: FolderMember = { id: "i1", email: "bob@x.org", role: "EDITOR", pending: true };
    open_people([owner, member, invite]);
    await flush();
    api.change_member_role.mockRejectedValueOnce(42);
    fireEvent.change(screen.getByLabelText("Role of ann@x.org"), { target: { value: "EDITOR" } });
    await flush();
    screen.getByText("Could not update the role.");
    api.add_member.mockRejectedValueOnce(null);
    fireEvent.click(button("Resend"));
    await flush();
    expect(api.add_member).toHaveBeenCalledWith("d1", "bob@x.org", "EDITOR");
    screen.getByText("Could not resend the invite.");
    api.remove_member.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    fireEvent.click(button("Remove"));
    await flush();
    screen.getByText("You appear to be offline. Check your connection and try again.");
    api.cancel_invite.mockRejectedValueOnce({});
    fireEvent.click(button("Cancel invite"));
    await flush();
    screen.getByText("Could not update access.");
  });

  it("someone without an account id has no remove button and no toast is ever posted for them", async () => {
    const loose: FolderMember = { id: "x1", email: "eve@x.org", role: "VIEWER", pending: false };
    const props = open_people([owner, loose]);
    await flush();
    const row = screen.getByRole("group", { name: "eve@x.org" });
    expect(row.querySelector('[title="Remove"]')).toBeNull();
    expect(row.querySelector('[title="Cancel invite"]')).toBeNull();
    expect(props.onNotice).not.toHaveBeenCalled();
  });

  it("general access: Copy link waits for a link; create and turn off follow the folder's link", async () => {
    let answer!: (link: unknown) => void;
    api.share_link.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const props = open_people([owner], { shared: true });
    await flush();
    screen.getByText("Anyone with the link");
    expect(button("Copy link").disabled).toBe(true);
    answer({ token: "pub", hasPassword: false });
    await flush();
    fireEvent.click(button("Copy link"));
    await flush();
    screen.getByText("Copied");

    api.stop_sharing.mockResolvedValueOnce(undefined);
    fireEvent.click(button("Turn off"));
    await flush();
    screen.getByText("Restricted");
    expect(props.onNotice).toHaveBeenCalledWith("Link turned off.");
    api.share_link.mockResolvedValueOnce({ token: "new", hasPassword: false });
    fireEvent.click(button("Create link"));
    await flush();
    expect(api.share_link).toHaveBeenLastCalledWith("folders", "d1", { expiresInDays: 0 });
    expect(props.onNotice).toHaveBeenCalledWith("Link created. Anyone with it can view.");
    expect(props.onChanged).toHaveBeenCalledTimes(2);
  });
});
