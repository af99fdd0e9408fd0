import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { DateField } from "./DateField";

afterEach(() => {
  cleanup();
  delete (HTMLInputElement.prototype as { showPicker?: unknown }).showPicker;
});

function Labelled() {
  const [value, setValue] = useState("");
  return (
    <>
      <label htmlFor="when">Expires</label>
      <DateField id="when" min="2026-03-17" value={value} placeholder="No expiry" onChange={setValue} />
    </>
  );
}

// The engine says a field holds part of a date by its validity (badInput) while the value stays "".
it("is named by its label, shows its placeholder only while it holds no part of a date", () => {
  render(<Labelled />);
  const field = screen.getByLabelText("Expires") as HTMLInputElement;
  const validity = { badInput: false };
  Object.defineProperty(field, "validity", { value: validity, configurable: true });
  expect([field.type, field.min]).toEqual(["date", "2026-03-17"]);
  screen.getByText("No expiry");
  fireEvent.keyUp(field, { key: "Escape" });
  screen.getByText("No expiry");
  validity.badInput = true;
  fireEvent.keyUp(field, { key: "1" });
  expect(screen.queryByText("No expiry")).toBeNull();
  expect(field.hasAttribute("data-empty")).toBe(false);
  fireEvent.blur(field);
  expect(screen.queryByText("No expiry"), "a part of a date stays shown after the field loses focus").toBeNull();
  validity.badInput = false;
  fireEvent.keyUp(field, { key: "Backspace" });
  screen.getByText("No expiry");
  fireEvent.change(field, { target: { value: "2026-03-20" } });
  expect(screen.queryByText("No expiry")).toBeNull();
  expect(field.hasAttribute("data-empty")).toBe(false);
});

// jsdom has no picker, as some engines do not: the field is focused for typing either way.
it.each([
  ["shows the picker", () => undefined, 1],
  ["is refused the picker", () => { throw new DOMException("no gesture", "NotAllowedError"); }, 1],
  ["has no picker", null, 0],
])("its button, named Choose date, focuses the field where the engine %s", (_, picker, shown) => {
  const showPicker = picker === null ? undefined : vi.fn(picker);
  if (showPicker) Object.defineProperty(HTMLInputElement.prototype, "showPicker", { value: showPicker, configurable: true });
  render(<Labelled />);
  fireEvent.click(screen.getByRole("button", { name: "Choose date" }));
  expect(document.activeElement).toBe(screen.getByLabelText("Expires"));
  expect(showPicker?.mock.calls.length ?? 0).toBe(shown);
});
