import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_host, type FakeHost } from "../../lib/host/fake_host";
import { MemoryTokenStore, get_token, set_token_store } from "../../lib/rest/token_store";
import { SignInDialog } from "./SignInDialog";

let host: FakeHost;
let fetch_mock: ReturnType<typeof vi.fn>;
const user = { email: "ann@example.test" };

beforeEach(() => {
  localStorage.clear();
  host = install_fake_host();
  fetch_mock = vi.fn();
  vi.stubGlobal("fetch", fetch_mock);
  set_token_store(new MemoryTokenStore());
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  host.uninstall();
});

const reply = (status: number, body: unknown) => async () => new Response(JSON.stringify(body), { status });

function open_dialog() {
  const props = { onClose: vi.fn(), onSignedIn: vi.fn() };
  render(<SignInDialog {...props} />);
  return props;
}

const email = () => screen.getByLabelText("Email") as HTMLInputElement;
const password = () => screen.getByLabelText("Password") as HTMLInputElement;
const sign_in_button = () => screen.getByRole("button", { name: /^(Sign in|Signing in…)$/ });

async function submit() {
  await act(async () => fireEvent.click(sign_in_button()));
}

describe("SignInDialog, form step", () => {
  it("opens with the email field focused and the remembered email ticked", () => {
    localStorage.setItem("lh:si:email", "kept@example.test");
    open_dialog();
    expect(document.activeElement).toBe(email());
    expect(email().value).toBe("kept@example.test");
    expect((screen.getByLabelText("Remember my email") as HTMLInputElement).checked).toBe(true);
  });

  it.each([
    ["an address without a dot after @", "ann@example", "secret", "Enter a valid email address."],
    ["a three-character password", "ann@example.test", "abc", "Password must be at least 4 characters."],
  ])("%s shows its field error on submit and sends nothing", async (_, typed_email, typed_password, text) => {
    open_dialog();
    fireEvent.change(email(), { target: { value: typed_email } });
    fireEvent.change(password(), { target: { value: typed_password } });
    expect(screen.queryByText(text)).toBeNull();
    await submit();
    expect(screen.getByText(text)).toBeTruthy();
    expect(fetch_mock).not.toHaveBeenCalled();
  });

  it("sends and remembers the trimmed email; unticked, it forgets an earlier one", async () => {
    fetch_mock.mockImplementation(reply(201, { token: "t", user }));
    const first = open_dialog();
    fireEvent.change(email(), { target: { value: "  ann@example.test " } });
    fireEvent.change(password(), { target: { value: "pass" } });
    fireEvent.keyDown(password(), { key: "Enter" });
    await act(async () => undefined);
    expect(JSON.parse(fetch_mock.mock.calls[0]![1].body).email).toBe("ann@example.test");
    expect(first.onSignedIn).toHaveBeenCalledWith(user);
    expect(localStorage.getItem("lh:si:email")).toBeNull();
    cleanup();

    const second = open_dialog();
    fireEvent.change(email(), { target: { value: " ann@example.test" } });
    fireEvent.change(password(), { target: { value: "pass" } });
    fireEvent.click(screen.getByLabelText("Remember my email"));
    await submit();
    expect(second.onSignedIn).toHaveBeenCalled();
    expect(localStorage.getItem("lh:si:email")).toBe("ann@example.test");
    cleanup();

    open_dialog();
    fireEvent.click(screen.getByLabelText("Remember my email"));
    fireEvent.change(password(), { target: { value: "pass" } });
    await submit();
    expect(localStorage.getItem("lh:si:email")).toBeNull();
  });

  it("a refusal shows the service's text, keeps the password and frees the dialog", async () => {
    fetch_mock.mockImplementation(reply(401, { message: "Invalid email or password" }));
    open_dialog();
    fireEvent.change(email(), { target: { value: "ann@example.test" } });
    fireEvent.change(password(), { target: { value: "wrong" } });
    await submit();
    expect(screen.getByText("Invalid email or password").className).toBe("form-err");
    expect(password().value).toBe("wrong");
    expect(sign_in_button().textContent).toBe("Sign in");
  });

  it("while busy, Escape and the close button do nothing", async () => {
    fetch_mock.mockImplementation(() => new Promise(() => undefined));
    const props = open_dialog();
    fireEvent.change(email(), { target: { value: "ann@example.test" } });
    fireEvent.change(password(), { target: { value: "pass" } });
    await submit();
    expect(sign_in_button().textContent).toBe("Signing in…");
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("the password eye switches between hidden and plain", () => {
    open_dialog();
    fireEvent.click(screen.getByRole("button", { name: "Show password" }));
    expect(password().type).toBe("text");
    fireEvent.click(screen.getByRole("button", { name: "Hide password" }));
    expect(password().type).toBe("password");
  });

  it("Forgot password? opens the web page with the typed email", () => {
    open_dialog();
    fireEvent.change(email(), { target: { value: " a+b@example.test " } });
    fireEvent.click(screen.getByRole("button", { name: "Forgot password?" }));
    expect(host.calls_of("open_url")[0]!.url).toMatch(/\/reset-password\?email=a%2Bb%40example\.test$/);
  });
});

describe("SignInDialog, two-step step", () => {
  it("the sixth digit verifies by itself; a wrong code keeps the digits; Back returns to the form", async () => {
    fetch_mock
      .mockImplementationOnce(reply(201, { mfaRequired: true, mfaToken: "m1", mfaEnabled: true }))
      .mockImplementationOnce(reply(401, { message: "Invalid code" }))
      .mockImplementationOnce(reply(201, { mfaRequired: true, mfaToken: "m2", mfaEnabled: true }))
      .mockImplementationOnce(reply(201, { token: "t2", user }));
    const props = open_dialog();
    fireEvent.change(email(), { target: { value: "ann@example.test" } });
    fireEvent.change(password(), { target: { value: "pass" } });
    await submit();
    expect(screen.getByText("Two-step verification")).toBeTruthy();
    expect(get_token()).toBeNull();
    const boxes = () => screen.getAllByRole("textbox") as HTMLInputElement[];
    await act(async () => fireEvent.paste(boxes()[0]!, { clipboardData: { getData: () => "111111" } }));
    expect(screen.getByText("Invalid code")).toBeTruthy();
    expect(boxes().map((box) => box.value).join("")).toBe("111111");
    expect(JSON.parse(fetch_mock.mock.calls[1]![1].body)).toEqual({ mfaToken: "m1", code: "111111" });

    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(email().value).toBe("ann@example.test");
    expect(password().value).toBe("pass");
    await submit();
    expect(document.activeElement).toBe(boxes()[0]);
    [..."123456"].forEach((digit, box) => fireEvent.input(boxes()[box]!, { target: { value: digit } }));
    await act(async () => undefined);
    expect(props.onSignedIn).toHaveBeenCalledWith(user);
    expect(get_token()).toBe("t2");
  });
});
