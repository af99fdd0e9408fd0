import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LicensesDialog } from "./LicensesDialog";

afterEach(cleanup);

// A loader the test settles by hand, counting its calls.
function deferred_loader() {
  const loader = {
    calls: 0,
    settle: (_: { text?: string; error?: unknown }) => undefined as void,
    load: () => {
      loader.calls += 1;
      return new Promise<string>((resolve, reject) => {
        loader.settle = ({ text, error }) => (error === undefined ? resolve(text ?? "") : reject(error));
      });
    },
  };
  return loader;
}

const dialog = () => screen.queryByRole("dialog", { name: "Third-party licenses" });

describe("LicensesDialog", () => {
  it("waits for the notices the first time and opens at once the second time", async () => {
    const loader = deferred_loader();
    render(<LicensesDialog className="linkbtn" label="Licenses" load={loader.load} />);
    const button = screen.getByRole("button", { name: "Licenses" });
    expect(button.className).toBe("linkbtn");
    expect(button.getAttribute("type")).toBe("button");

    fireEvent.click(button);
    expect(dialog()).toBeNull();
    await act(async () => loader.settle({ text: "react 18.3.1 (MIT)\n<b>MIT License</b>" }));
    expect(dialog()).not.toBeNull();
    // The licence text is text, never markup.
    expect(document.querySelector(".lic-text")!.textContent).toBe("react 18.3.1 (MIT)\n<b>MIT License</b>");
    expect(document.querySelector(".lic-text b")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(dialog()).toBeNull();
    fireEvent.click(button);
    expect(dialog()).not.toBeNull();
    expect(loader.calls).toBe(1);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(dialog()).toBeNull();
  });

  it("stays closed when the notices cannot be loaded, and tries again on the next click", async () => {
    const loader = deferred_loader();
    render(<LicensesDialog load={loader.load} />);
    const button = screen.getByRole("button", { name: "Third-party licenses" });
    fireEvent.click(button);
    await act(async () => loader.settle({ error: new Error("chunk failed") }));
    expect(dialog()).toBeNull();
    fireEvent.click(button);
    await act(async () => loader.settle({ text: "notices" }));
    expect(dialog()).not.toBeNull();
    expect(loader.calls).toBe(2);
  });
});
