-- The guide's chapters link to each other as Markdown files; as HTML they link to the pages
-- built beside them. A link to another site or a bare anchor stays as written.
function Link(link)
  if not link.target:match('^%a[%w+.-]*:') then
    link.target = link.target:gsub('^([^#?]*)%.md([#?].*)$', '%1.html%2'):gsub('^([^#?]*)%.md$', '%1.html')
  end
  return link
end

-- The browser's title is the chapter's first heading.
function Pandoc(doc)
  if doc.meta.pagetitle == nil then
    for _, block in ipairs(doc.blocks) do
      if block.t == 'Header' and block.level == 1 then
        doc.meta.pagetitle = pandoc.utils.stringify(block)
        break
      end
    end
  end
  return doc
end
