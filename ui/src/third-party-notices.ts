// Licences of the software bundled into the interface, loaded only when asked for.
export const THIRD_PARTY_NOTICES: ReadonlyArray<{ name: string; licence: string }> = [
  { name: "React", licence: "MIT License, Copyright (c) Meta Platforms, Inc. and affiliates." },
  { name: "React DOM", licence: "MIT License, Copyright (c) Meta Platforms, Inc. and affiliates." },
  { name: "scheduler", licence: "MIT License, Copyright (c) Meta Platforms, Inc. and affiliates." },
];
