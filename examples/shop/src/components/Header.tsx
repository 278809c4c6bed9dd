import { c, quarn } from '@quarnjs/client';

const linkClasses = ['link', 'muted'].join(' ');

// The object form: property names in camelCase, nested selectors as keys.
export const Header = ({ links }: { links: { href: string; label: string }[] }) => (
  <header className="header">
    <nav className={c({ 'nav': true, 'wide': links.length > 3 })}>
      {links.map((link) => (
        <a key={link.href} href={link.href} className={linkClasses}>
          {link.label}
        </a>
      ))}
    </nav>
  </header>
);

Header.quarn = quarn({
  '.header': { display: 'flex', justifyContent: 'space-between', padding: '16px' },
  '.nav': { display: 'flex', gap: '8px' },
  '.wide': { gap: '24px' },
  '.link': { color: 'inherit', textDecoration: 'none', '&:hover': { textDecoration: 'underline' } },
  '.muted': { opacity: 0.8 },
});

Header.globalQuarn = `
  body { margin: 0; font-family: system-ui, sans-serif; }
`;
