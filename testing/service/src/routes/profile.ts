// The account itself: its deletion (password confirmed; everything it holds is erased at once) and
// the contact form that feedback is sent through.
import { authenticate, passwordMatches } from "../accounts.ts";
import { HttpError, readJsonObject, reply, replyJson } from "../http.ts";
import { purgeAccount } from "../purge.ts";
import { checkShape } from "../validate.ts";
import type { Route, RouteContext } from "../router.ts";

export const WRONG_PASSWORD_TEXT = "Password is incorrect";
const MESSAGE_LIMIT = 5000;

async function deleteAccount({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, { password: { type: "string" } });
  if (!passwordMatches(account, body.password as string)) throw new HttpError(401, WRONG_PASSWORD_TEXT);
  purgeAccount(svc, account.id);
  replyJson(ex, 201, { deleted: true });
}

/** Anyone may write; the stand-in keeps nothing but the request log's copy. */
async function contact({ ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  checkShape(body, {
    name: { type: "string" },
    email: { type: "string" },
    topic: { type: "string" },
    message: { type: "string" },
  });
  const message = (body.message as string).trim();
  if (message === "") throw new HttpError(400, "message should not be empty");
  if (message.length > MESSAGE_LIMIT) throw new HttpError(400, `message must be at most ${MESSAGE_LIMIT} characters`);
  if (!/^[^\s@]+@[^\s@]+$/.test(body.email as string)) throw new HttpError(400, "email must be an email");
  reply(ex, 201, {}, "");
}

export const profileRoutes: Route[] = [
  { method: "POST", pattern: "/profile/delete-account", handler: deleteAccount },
  { method: "POST", pattern: "/contact", handler: contact },
];
