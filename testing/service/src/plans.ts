// The account's plan: duplicate clean-up is for accounts on the paid plan only.
import type { Account } from "./state.ts";

type WithPlan = Account & { pro?: boolean };

export function isPro(account: Account): boolean {
  return (account as WithPlan).pro === true;
}

export function setPro(account: Account, pro: boolean): void {
  (account as WithPlan).pro = pro;
}
