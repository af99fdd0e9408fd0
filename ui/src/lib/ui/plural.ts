// "{n} item{s}": the counted word takes an "s" unless the count is exactly 1.
export function counted(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}
