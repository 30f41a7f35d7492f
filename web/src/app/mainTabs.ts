import { Archive, HardDrive, LibraryBig, Link, Server, Users, UsersRound, type LucideIcon } from "lucide-react";

export type MainTabKey = "server" | "users" | "groups" | "libraries" | "shares" | "systemLibrary" | "nas";

export interface MainTab {
  key: MainTabKey;
  icon: LucideIcon;
  labelKey: string;
}

/** The connected window's tabs, in bar order. */
export const mainTabs: readonly MainTab[] = [
  { key: "server", icon: Server, labelKey: "shell.serverDetails" },
  { key: "users", icon: Users, labelKey: "shell.users" },
  { key: "groups", icon: UsersRound, labelKey: "shell.groups" },
  { key: "libraries", icon: LibraryBig, labelKey: "shell.libraries" },
  { key: "shares", icon: Link, labelKey: "shell.shares" },
  { key: "systemLibrary", icon: Archive, labelKey: "shell.systemLibrary" },
  { key: "nas", icon: HardDrive, labelKey: "shell.nas" },
];
