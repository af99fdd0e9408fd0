import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_host, type FakeHost } from "../../lib/host/fake_host";
import { at_local_time } from "../../lib/testing/local_time";
import { FileRequestsPage } from "./FileRequestsPage";
import { RequestFilesDialog } from "./RequestFilesDialog";

const api = vi.hoisted(() => ({ create_file_request: vi.fn(), list_file_requests: vi.fn(), revoke_file_request: vi.fn() }));
vi.mock("../../lib/api/file_requests", () => api);

let host: FakeHost;
beforeEach(() => {
  vi.resetAllMocks();
  host = install_fake_host();
});
afterEach(() => {
  cleanup();
  host.uninstall();
});
const flush = () => act(async () => {
  for (let i = 0; i < 8; i++) await Promise.resolve();
});
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("RequestFilesDialog", () => {
  it("opens with the suggested title selected, so typing replaces it", async () => {
    render(<RequestFilesDialog folder={{ id: "d1", name: "Inbox" }} onClose={vi.fn()} onNotice={vi.fn()} />);
    await flush();
    const title = screen.getByLabelText("Title") as HTMLInputElement;
    expect(document.activeElement).toBe(title);
    expect([title.selectionStart, title.selectionEnd]).toEqual([0, "Files for Inbox".length]);
  });

  it("creates the link from the fields and shows it, or keeps the form with the error", async () => {
    const onNotice = vi.fn();
    render(<RequestFilesDialog folder={{ id: "d1", name: "Inbox" }} onClose={vi.fn()} onNotice={onNotice} />);
    expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe("Files for Inbox");
    fireEvent.change(screen.getByLabelText("Max files (optional)"), { target: { value: "0" } });
    api.create_file_request.mockRejectedValueOnce(new Error("Folder not found"));
    fireEvent.click(button("Create link"));
    await flush();
    screen.getByText("Folder not found");
    expect(api.create_file_request).toHaveBeenCalledWith({ folderId: "d1", title: "Files for Inbox" });

    api.create_file_request.mockResolvedValueOnce({ id: "r1", accepting: true, uploadCount: 0, url: "http://web/r/abc" });
    fireEvent.click(button("Create link"));
    await flush();
    expect((screen.getByLabelText("Upload link") as HTMLInputElement).value).toBe("http://web/r/abc");
    screen.getByText("Share this link. Files people upload land in “Inbox”.");
    expect(onNotice).toHaveBeenCalledWith("Upload link created.");
    fireEvent.click(button("Open link"));
    await flush();
    expect(host.calls_of("open_url")).toEqual([{ url: "http://web/r/abc" }]);
  });
  it.each([
    ["Pacific/Auckland", "2026-03-15T18:23:00Z", "2026-03-16", "2026-03-15"],
    ["America/Los_Angeles", "2026-03-15T00:30:00Z", "2026-03-14", "2026-03-13"],
  ])("in %s at %s today %s is the earliest day offered, open to its local end; the day before, %s, is refused", (zone, at, today, yesterday) =>
    at_local_time(zone, at, async () => {
      render(<RequestFilesDialog folder={{ id: "d1", name: "Inbox" }} onClose={vi.fn()} onNotice={vi.fn()} />);
      const date = screen.getByLabelText("Expires (optional)") as HTMLInputElement;
      expect(date.min).toBe(today);
      fireEvent.change(date, { target: { value: yesterday } });
      fireEvent.click(button("Create link"));
      screen.getByText("Choose today or a later expiry date, or leave it empty for no expiry.");
      expect(api.create_file_request).not.toHaveBeenCalled();
      fireEvent.change(date, { target: { value: today } });
      api.create_file_request.mockResolvedValueOnce({ id: "r1", accepting: true, uploadCount: 0, url: "http://web/r/abc" });
      fireEvent.click(button("Create link"));
      await flush();
      const sent = api.create_file_request.mock.calls[0]![0] as { expiresAt: string };
      expect(new Date(sent.expiresAt).getTime()).toBe(new Date(`${today}T23:59:59`).getTime());
    }));
  // Keys pressed in the picker and then Escape leave a date on screen and none in the value.
  it("refuses to create while the date field shows part of a date, and creates once it is cleared", async () => {
    render(<RequestFilesDialog folder={{ id: "d1", name: "Inbox" }} onClose={vi.fn()} onNotice={vi.fn()} />);
    const date = screen.getByLabelText("Expires (optional)") as HTMLInputElement;
    const validity = { badInput: true };
    Object.defineProperty(date, "validity", { value: validity, configurable: true });
    fireEvent.keyUp(date, { key: "Escape" });
    fireEvent.click(button("Create link"));
    screen.getByText("Enter the whole expiry date, or clear it for no expiry.");
    expect(api.create_file_request).not.toHaveBeenCalled();
    validity.badInput = false;
    fireEvent.blur(date);
    api.create_file_request.mockResolvedValueOnce({ id: "r1", accepting: true, uploadCount: 0, url: "http://web/r/abc" });
    fireEvent.click(button("Create link"));
    await flush();
    expect(api.create_file_request).toHaveBeenCalledTimes(1);
  });
});

describe("FileRequestsPage", () => {
  it("shows each request's state and name fallbacks, and revokes without a toast", async () => {
    api.list_file_requests.mockResolvedValueOnce([
      { id: "a", title: "Receipts", folderName: "Inbox", accepting: true, uploadCount: 1, url: "u1" },
      { id: "b", folderName: "Box", accepting: false, uploadCount: 0, url: "u2" },
      { id: "c", accepting: true, uploadCount: 2, url: "u3" },
    ]);
    render(<FileRequestsPage signedIn />);
    await flush();
    expect(screen.getByRole("group", { name: "Receipts" }).textContent).toContain("Active · 1 upload · Inbox");
    expect(screen.getByRole("group", { name: "Box" }).textContent).toContain("Closed · 0 uploads · Box");
    expect(screen.getByRole("group", { name: "Upload link" }).textContent).toContain("Active · 2 uploads");

    api.revoke_file_request.mockResolvedValueOnce(undefined);
    api.list_file_requests.mockResolvedValueOnce([]);
    fireEvent.click(screen.getAllByRole("button", { name: "Revoke link" })[0]!);
    await flush();
    expect(api.revoke_file_request).toHaveBeenCalledWith("a");
    screen.getByText("No file requests yet");
  });

  it("a request's folder name is shown as names are, in the card and its label", async () => {
    api.list_file_requests.mockResolvedValueOnce([{ id: "a", folderName: "In\u200Bbox", accepting: true, uploadCount: 0, url: "u1" }]);
    render(<FileRequestsPage signedIn />);
    await flush();
    expect(screen.getByRole("group", { name: "In\uFFFDbox" }).textContent).toContain("Active · 0 uploads · In\uFFFDbox");
  });

  it("a failed load shows the error with the empty list; signed out shows only the prompt", async () => {
    api.list_file_requests.mockRejectedValueOnce(new Error("Could not load your file requests."));
    const { rerender } = render(<FileRequestsPage signedIn />);
    await flush();
    screen.getByText("Could not load your file requests.");
    screen.getByText("No file requests yet");
    rerender(<FileRequestsPage signedIn={false} />);
    screen.getByText("Sign in to manage file requests.");
  });
});
