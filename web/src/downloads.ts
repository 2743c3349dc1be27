// The menu's download links for the desktop program: a server offers only the packages its
// build made, so each link is asked for with a HEAD request at boot and shown only when the
// package is there. Until the answers are in, and when none is there, the line stays hidden.

/** The links whose package the server has, in their order. */
export async function offeredLinks(links: readonly HTMLAnchorElement[]): Promise<HTMLAnchorElement[]> {
  const answers = await Promise.all(
    links.map((a) =>
      fetch(a.href, { method: 'HEAD', cache: 'no-store' }).then(
        (res) => res.ok,
        () => false,
      ),
    ),
  );
  return links.filter((_, i) => answers[i]);
}

/** Shows the line with the packages that are there, separated by " · ", or keeps it hidden. */
export async function offerDownloads(line: HTMLElement): Promise<void> {
  const links = [...line.querySelectorAll<HTMLAnchorElement>('a')];
  const label = line.firstChild?.textContent?.trim() ?? '';
  line.hidden = true;
  const there = await offeredLinks(links);
  if (there.length === 0) return;
  const parts: (Node | string)[] = [label + ' '];
  there.forEach((a, i) => parts.push(...(i ? [' · ', a] : [a])));
  line.replaceChildren(...parts);
  line.hidden = false;
}
